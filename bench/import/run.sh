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
db_port=$(sed -n 's/^ZELTRA_DB_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_name=$(sed -n 's/^ZELTRA_DB_NAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
user=$(sed -n 's/^ZELTRA_ADMIN_USERNAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
rows=${ROWS:-10000}
rounds=${ROUNDS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-import.XXXXXX")
server_pid=""
cleanup() {
  stop_server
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

source "$root/bench/support/server.sh"
# A line of the server's /proc status, in kB.
kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$server_pid/status"; }

start_server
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

stop_server
# The cases below start from no teachers, so that what the preview reads of the
# stored ones does not count.
MYSQL_PWD=$ZELTRA_DB_PASSWORD mariadb -h 127.0.0.1 -P "$db_port" -u root "$db_name" \
  -e 'DELETE FROM teachers'

# Memory, each case on a fresh server: the growth of its peak resident memory
# (VmHWM) against the size of the files posted at once, and what it still holds
# (VmRSS) 5 s after, against what it held before.
memory_case() {  # title target file copies
  local title=$1 target=$2 file=$3 copies=$4
  start_server
  local before held peak codes size
  before=$(kb VmRSS)
  codes=$(for _ in $(seq "$copies"); do
    curl -s -o /dev/null -w '%{http_code} ' -H "Cookie: $cookie" \
      -F "teachers_import=@$file;type=text/csv" "http://127.0.0.1:$port$target" &
  done; wait)
  peak=$(kb VmHWM)
  sleep 5
  held=$(kb VmRSS)
  size=$(($(stat -c %s "$file") * copies))
  awk -v t="$title" -v s="$size" -v b="$before" -v p="$peak" -v h="$held" -v c="$codes" \
    'BEGIN { printf "%s: %.1f MB posted, answers %s; peak +%.1f MB (%.2f times the files), %.1f MB held 5 s after (%.1f MB before)\n", t, s / 1e6, c, (p - b) / 1e3, (p - b) * 1e3 / s, h / 1e3, b / 1e3 }'
  stop_server
}
# Tiny rows, the most cells for their size: refused once past a million cells.
tiny() { awk -v n="$1" 'BEGIN { print "NOME,COGNOME"; for (size = 13; size < n; size += 4) print "a,b" }'; }
tiny 8000000 >"$work/tiny8.csv"
tiny 16000000 >"$work/tiny16.csv"
# Near the limits (499,000 rows, 998,000 cells, 13 MB), its last row short: read and
# parsed whole, then failing without writing.
awk 'BEGIN { print "COGNOME,NOME"; for (i = 0; i < 499000; i++) print "Esposito,Giovanni Battista"; print "Rossi" }' \
  >"$work/large.csv"
# A list a big school might have, previewed: 2,000 teachers; and a long one.
awk 'BEGIN { print "NOME,COGNOME"; for (i = 0; i < 2000; i++) printf "Nome%d,Cognome%d\n", i, i }' \
  >"$work/school.csv"
awk 'BEGIN { print "NOME,COGNOME"; for (i = 0; i < 50000; i++) printf "Nome%d,Cognome%d\n", i, i }' \
  >"$work/long.csv"
awk 'BEGIN { print "NOME,COGNOME"; for (i = 0; i < 200000; i++) printf "Nome%d,Cognome%d\n", i, i }' \
  >"$work/longer.csv"
memory_case "8 MB of tiny rows" /teachers/import "$work/tiny8.csv" 1
memory_case "16 MB of tiny rows" /teachers/import "$work/tiny16.csv" 1
memory_case "four 8 MB files at once" /teachers/import "$work/tiny8.csv" 4
memory_case "13 MB near the limits" /teachers/import "$work/large.csv" 1
memory_case "four 13 MB near the limits at once" /teachers/import "$work/large.csv" 4
memory_case "preview of 2,000 teachers" /teachers/import/preview "$work/school.csv" 1
memory_case "preview of 50,000 teachers" /teachers/import/preview "$work/long.csv" 1
memory_case "preview of 200,000 teachers" /teachers/import/preview "$work/longer.csv" 1
