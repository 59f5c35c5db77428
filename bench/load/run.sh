#!/usr/bin/env bash
# The whole server under a mixed load of logged-in clients (load_client), on the data
# of the activities benchmark (300 teachers, 60 classes, 40 subjects, 2,000
# activities), with one server process throughout:
#  (a) CONNECTIONS (256) for DURATION (60) seconds, the server's resident memory
#      (VmRSS) read every 10 s;
#  (b) the same load while MariaDB is stopped for OUTAGE (10) seconds and started
#      again, then a short load that must see no error, and every save answered with
#      its redirect in (a) and (b) compared with the database;
#  (c) CROWD (1,000) connections at once on the pages only.
# MariaDB is restarted first with DB_MAX_CONNECTIONS (default: the server's own
# default, 151), as a production server has it. The client connects from 32
# loopback addresses, under the server's cap per address. Called by `./zeltra bench
# load` (MariaDB running, ZELTRA_DB_PASSWORD and ZELTRA_TEST_DB_DIR exported).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench_bin=$root/build/bench/bench/activities/activities_page_bench
client=$root/build/bench/bench/load/load_client
work_name=load
connections=${CONNECTIONS:-256}
load_seconds=${DURATION:-60}
outage=${OUTAGE:-10}
crowd=${CROWD:-1000}
save_share=${SAVE_SHARE:-0.1}
db_port=$(sed -n 's/^ZELTRA_DB_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_name=$(sed -n 's/^ZELTRA_DB_NAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_dir=${ZELTRA_TEST_DB_DIR:?the bench MariaDB started by ./zeltra bench}
source "$root/scripts/mariadb.sh"

# The options ./zeltra bench starts its server with, but the connection limit.
db_options=(--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-buffer-pool-size=256M)
[[ -n ${DB_MAX_CONNECTIONS:-} ]] && db_options+=(--max-connections="$DB_MAX_CONNECTIONS")
mariadb_stop "$db_dir"
mariadb_start "$db_dir" "$db_port" "${db_options[@]}"

sql() {
  MYSQL_PWD=$ZELTRA_DB_PASSWORD mariadb --no-defaults -h127.0.0.1 -P"$db_port" -uroot \
    --batch --skip-column-names "$db_name" -e "$1"
}
echo "MariaDB max_connections: $(sql 'SELECT @@max_connections')"

source "$root/bench/support/page_load.sh"
export ZELTRA_ADMIN_PASSWORD=$password
target=127.0.0.1:$port

rss() { sed -n 's/^VmRSS:[[:space:]]*//p' "/proc/$server_pid/status"; }

# load NAME SECONDS CONNECTIONS [client options...]: one run of the client, its
# figures in $work/NAME.json and its saves in $work/NAME.saves.
load() {
  local name=$1 seconds=$2 clients=$3
  shift 3
  "$client" --connections "$clients" --duration "$seconds" --sources 32 --tag "$name" \
    --json "$work/$name.json" --saves "$work/$name.saves" "$@" "$target"
  echo "json: $(cat "$work/$name.json")"
}

# check_saves FILE...: each record saved must hold its last value answered with a
# redirect, or one tried after it that got no answer.
check_saves() {
  local held=$work/held
  # A server whose every connection zeltra holds refuses the check too.
  {
    sql "SELECT 'teacher', id, telephone_number FROM teachers" &&
      sql "SELECT 'activity', id, CONCAT(class_id, ':', subject_id, ':', teacher_id, ':', hours) FROM activities"
  } 2>"$work/check.log" | tr '\t' ' ' >"$held" || true
  if [[ -s $work/check.log ]]; then
    echo "the saves cannot be checked, MariaDB refuses: $(tail -c 200 "$work/check.log")"
    return 0
  fi
  awk 'FNR == NR { held[$1 " " $2] = $3; next }
       { key = $1 " " $2; want[key] = $0 }
       END {
         for (key in want) {
           n = split(want[key], values, " "); ok = 0
           for (i = 3; i <= n; i++) if (values[i] == held[key]) ok = 1
           split(key, part, " "); checked[part[1]]++
           if (!ok) { lost[part[1]]++; if (shown++ < 5) print "  lost: " want[key] " (held: " held[key] ")" }
         }
         for (kind in checked)
           printf "%s: %d records saved, %d hold their last save answered, %d lost\n",
             kind, checked[kind], checked[kind] - lost[kind], lost[kind]
       }' "$held" <(cat "$@" | awk '{ last[$1 " " $2] = $0 } END { for (k in last) print last[k] }')
  echo "teachers whose current hours are not the sum of their activities': $(sql \
    "SELECT COUNT(*) FROM teachers t WHERE t.deleted_at IS NULL AND t.curr_hours <> (SELECT \
     COALESCE(SUM(a.hours), 0) FROM activities a WHERE a.teacher_id = t.id AND a.deleted_at IS NULL)")"
}

echo "== (a) mixed load: $connections connections, $load_seconds s, a share of $save_share of the requests saves"
echo "server RSS at start: $(rss)"
load mixed "$load_seconds" "$connections" --window 10 --save-share "$save_share" &
client_pid=$!
for second in $(seq 10 10 "$load_seconds"); do
  sleep 10
  echo "server RSS at $second s: $(rss)"
done
wait "$client_pid"

echo "== (b) MariaDB stopped for $outage s during the mixed load"
load_start=$(date +%s.%N)
load outage 40 "$connections" --window 5 &
client_pid=$!
sleep 10
down=$(date +%s.%N)
mariadb_stop "$db_dir"
stopped=$(date +%s.%N)
sleep "$outage"
# A server whose every connection zeltra holds answers no ping; it runs all the same.
mariadb_start "$db_dir" "$db_port" "${db_options[@]}" 2>"$work/restart.log" ||
  echo "MariaDB answered no ping within 30 s of its start: $(grep -c 'Too many connections' \
    "$work/restart.log") lines of its log say \"Too many connections\""
up=$(date +%s.%N)
awk -v s="$load_start" -v d="$down" -v t="$stopped" -v u="$up" 'BEGIN {
  printf "MariaDB: stopping at %.1f s of the load, stopped at %.1f s, answering again at %.1f s\n",
    d - s, t - s, u - s }'
wait "$client_pid"
echo "-- after the outage, the same server: 10 s of the same load"
load after 10 "$connections" --window 5
check_saves "$work/mixed.saves" "$work/outage.saves" "$work/after.saves"

echo "== (c) $crowd connections at once on the pages"
logged=$(grep -c "Too many connections" "$work/server.log" || true)
load crowd 20 "$crowd" --save-share 0 --window 5
echo "\"Too many connections\" in the server's log during (c): $(($(grep -c "Too many connections" "$work/server.log" || true) - logged))"
echo "server RSS after (c): $(rss)"
stop_server
