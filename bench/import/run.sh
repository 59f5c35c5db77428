#!/usr/bin/env bash
# The import of a 10,000-row teachers list without HTTP (import_bench, each side
# alone) and, in the same run, through POST /teachers/import on the real server;
# then the server's peak resident memory while it reads a large upload.
# Called by `./zeltra bench import` (MariaDB running, ZELTRA_DB_PASSWORD exported).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench_bin=$root/build/bench/bench/import/import_bench
server_bin=$root/build/bench/src/zeltra
port=$(sed -n 's/^ZELTRA_HTTP_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
user=$(sed -n 's/^ZELTRA_ADMIN_USERNAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
rows=${ROWS:-10000}
rounds=${ROUNDS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-import.XXXXXX")
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cd "$root"
plain=$("$bench_bin" "$rows" "$rounds")
echo "$plain"
plain_rows=$(sed -n 's/^each alone: ours \([0-9.]*\) rows\/s.*/\1/p' <<<"$plain")

# The same shape of list as import_bench's: NOME,COGNOME, one teacher per row.
awk -v n="$rows" 'BEGIN { print "NOME,COGNOME"; for (i = 0; i < n; i++) printf "Nome%d,Cognome%d\n", i, i }' \
  >"$work/teachers.csv"

password=$(head -c 18 /dev/urandom | base64)
ZELTRA_ADMIN_PASSWORD=$password ZELTRA_SIGNING_KEY=$(head -c 24 /dev/urandom | base64) \
  ZELTRA_SESSION_KEY=$(head -c 24 /dev/urandom | base64) \
  "$server_bin" >/dev/null 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/login" && break
  sleep 0.1
done
cookie=$(curl -s -o /dev/null -c - --data-urlencode "username=$user" \
  --data-urlencode "password=$password" "http://127.0.0.1:$port/login" |
  awk '$6 == "login-session" { print $6 "=" $7 }')
[[ -n $cookie ]] || { echo "login failed" >&2; cat "$work/server.log" >&2; exit 1; }

# All rounds together, as import_bench's figure; each adds its rows, as importing
# a file twice does.
total=0
for round in $(seq "$rounds"); do
  out=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "Cookie: $cookie" \
    -F "teachers_import=@$work/teachers.csv;type=text/csv" "http://127.0.0.1:$port/teachers/import")
  read -r code seconds <<<"$out"
  [[ $code == 303 ]] || { echo "POST /teachers/import answered $code" >&2; exit 1; }
  echo "round $round http: $seconds s ($(awk -v r="$rows" -v s="$seconds" 'BEGIN { printf "%.0f", r / s }') rows/s)"
  total=$(awk -v a="$total" -v b="$seconds" 'BEGIN { print a + b }')
done
http_rows=$(awk -v r="$rows" -v n="$rounds" -v s="$total" 'BEGIN { printf "%.0f", r * n / s }')
echo "POST /teachers/import of $rows rows: $http_rows rows/s ($rounds rounds)"
awk -v p="$plain_rows" -v h="$http_rows" \
  'BEGIN { printf "ratio http/plain time: %.3f (target at most 1.10)\n", p / h }'

# A list near the import's limits (499,000 rows, 998,000 cells, 13 MB) whose last row
# is short: the server reads and parses all of it, as any import does before its
# first record, then fails without writing.
awk 'BEGIN { print "COGNOME,NOME"; for (i = 0; i < 499000; i++) print "Esposito,Giovanni Battista"; print "Rossi" }' \
  >"$work/large.csv"
before=$(awk '/^VmHWM:/ { print $2 " " $3 }' "/proc/$server_pid/status")
out=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "Cookie: $cookie" \
  -F "teachers_import=@$work/large.csv;type=text/csv" "http://127.0.0.1:$port/teachers/import")
after=$(awk '/^VmHWM:/ { print $2 " " $3 }' "/proc/$server_pid/status")
echo "large upload ($(stat -c %s "$work/large.csv") bytes): answer $out s; server peak RSS $before before, $after after"
