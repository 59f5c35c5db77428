#!/usr/bin/env bash
# Backups that restore: the example lists imported through the real server, a backup
# taken while clients keep changing activities and teachers, and one once they have
# stopped. The quiet one, restored in place of the database, must give back every
# row of every table, and a server started on it the same lists; the one taken under
# load, restored beside it, must be a state the server could have left, no save cut
# in two: every teacher's hours the sum of their activities', what the clients do not
# change as it was.
# Run by ctest with the test MariaDB and the built server (see CMakeLists.txt).
set -euo pipefail
cd "$ZELTRA_SOURCE_DIR"

port=$ZELTRA_HTTP_PORT
db=$ZELTRA_DB_NAME
beside=${db}_restored
base=http://127.0.0.1:$port
work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-backup-test.XXXXXX")
server_pid=""
cleanup() {
  [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true
  [[ -z $server_pid ]] || wait "$server_pid" 2>/dev/null || true
  sql "" "DROP DATABASE IF EXISTS \`$beside\`" || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
sql() {  # sql DATABASE STATEMENTS: the rows, tab-separated, without a header
  MYSQL_PWD=$ZELTRA_DB_PASSWORD mariadb -h 127.0.0.1 -P "$ZELTRA_DB_PORT" -u root -N -B \
    ${1:+"$1"} -e "$2"
}
backup() {  # backup DATABASE ARGS...: scripts/backup.sh on that database
  local database=$1
  shift
  ZELTRA_DB_HOST=127.0.0.1 ZELTRA_DB_PORT=$ZELTRA_DB_PORT ZELTRA_DB_USER=root \
    ZELTRA_DB_NAME=$database scripts/backup.sh "$@"
}

start_server() {
  "$ZELTRA_BINARY" >"$work/access.log" 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 200); do
    curl -fs -o /dev/null "$base/healthz" && break
    sleep 0.1
  done
  curl -fs -o /dev/null "$base/healthz" || { cat "$work/server.log" >&2; fail "no server"; }
  curl -fs -o /dev/null -c "$work/cookies" --data-urlencode "username=$ZELTRA_ADMIN_USERNAME" \
    --data-urlencode "password=$ZELTRA_ADMIN_PASSWORD" "$base/login"
  grep -q login-session "$work/cookies" || fail "login failed"
}
stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
page() { curl -fsS -b "$work/cookies" "$base$1"; }
post() { curl -fsS -o /dev/null -b "$work/cookies" "$@"; }

# Every table's rows in a fixed order, one file per table.
snapshot() {  # snapshot DATABASE DIR
  mkdir -p "$2"
  local table
  for table in $(sql "" "SELECT table_name FROM information_schema.tables
                         WHERE table_schema = '$1' ORDER BY table_name"); do
    sql "$1" "SELECT * FROM \`$table\`" | sort >"$2/$table.tsv"
  done
}

# ---- a school, imported through the server ----------------------------------------
sql "" "DROP DATABASE IF EXISTS \`$db\`; DROP DATABASE IF EXISTS \`$beside\`;
        CREATE DATABASE \`$db\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
start_server
for list in teachers classes subjects activities; do
  post -F "${list}_import=@dist/examples/$list.csv" "$base/$list/import"
done
[[ $(sql "$db" "SELECT COUNT(*) FROM activities") -gt 0 ]] || fail "no activities imported"
imported_activities=$(sql "$db" "SELECT COUNT(*) FROM activities")

# ---- clients that keep changing it --------------------------------------------------
mapfile -t activities < <(sql "$db" "SELECT CONCAT_WS(' ', id, class_id, subject_id) FROM activities")
mapfile -t teachers < <(sql "$db" "SELECT id FROM teachers")
client() {  # client N: saves until the stop file appears
  local n=$1 i=0
  while [[ ! -f $work/stop ]]; do
    read -r id class subject <<<"${activities[$(((n * 7 + i) % ${#activities[@]}))]}"
    local teacher=${teachers[$(((n * 3 + i) % ${#teachers[@]}))]}
    post --data "class_id=$class&subject_id=$subject&teacher_id=$teacher&Hours=$((1 + i % 6))" \
      "$base/activities/$id/update" || true
    post --data "Name=Name$n&Surname=Client$n-$i&TelephoneNumber=$i&Hours=$((10 + i % 9))" \
      "$base/teachers/$teacher/update" || true
    i=$((i + 1))
  done
}
clients=()
for n in 1 2 3 4; do
  client "$n" &
  clients+=($!)
done
sleep 1
backup "$db" backup "$work/under-load.sql.gz" >/dev/null
sleep 0.5
touch "$work/stop"
wait "${clients[@]}"
saves=$(grep -c '"POST /activities/[0-9]*/update HTTP/1.1" 303' "$work/access.log" || true)
[[ $saves -gt 0 ]] || fail "the clients saved nothing"
quiet=$(backup "$db" backup "$work/quiet/$db.sql.gz")
[[ $quiet == "$work/quiet/$db.sql.gz" && -f $quiet ]] || fail "no quiet backup at $quiet"
[[ ! -e $quiet.part ]] || fail "a part left behind"
page /teachers >"$work/teachers-before.html"
stop_server
snapshot "$db" "$work/before"

# ---- the quiet backup in place of the database -------------------------------------
if backup "$db" restore "$quiet" 2>"$work/refused.txt"; then
  fail "restored into a database that holds tables"
fi
grep -q "restored into an empty one" "$work/refused.txt" || fail "refusal: $(cat "$work/refused.txt")"
sql "" "DROP DATABASE \`$db\`"
backup "$db" restore "$quiet" >/dev/null
snapshot "$db" "$work/after"
diff -r "$work/before" "$work/after" >&2 || fail "the restored tables differ from the original"
start_server
page /teachers >"$work/teachers-after.html"
# The page differs only in its per-answer token, if any; the rows must be the same.
diff <(grep -o 'href="/teachers/[0-9]*"' "$work/teachers-before.html") \
  <(grep -o 'href="/teachers/[0-9]*"' "$work/teachers-after.html") >&2 ||
  fail "the teacher list differs after the restore"
[[ $(curl -fs "$base/healthz") == ok ]] || fail "no health after the restore"
stop_server

# ---- the backup taken under load, beside it ----------------------------------------
backup "$beside" restore "$work/under-load.sql.gz" >/dev/null
[[ $(sql "$beside" "SELECT COUNT(*) FROM activities") == "$imported_activities" ]] ||
  fail "activities under load: $(sql "$beside" "SELECT COUNT(*) FROM activities")"
wrong=$(sql "$beside" "SELECT t.id, t.curr_hours, COALESCE(SUM(a.hours), 0) FROM teachers t
                       LEFT JOIN activities a ON a.teacher_id = t.id AND a.deleted_at IS NULL
                       WHERE t.deleted_at IS NULL GROUP BY t.id, t.curr_hours
                       HAVING t.curr_hours <> COALESCE(SUM(a.hours), 0)")
[[ -z $wrong ]] || fail "hours that are not their activities' sum: $wrong"
# What the clients do not change is as it was.
snapshot "$beside" "$work/beside"
for table in classes subjects schools; do
  diff "$work/before/$table.tsv" "$work/beside/$table.tsv" >&2 || fail "$table differ"
done
echo "backup test: $saves activity saves under load; both backups restored"
