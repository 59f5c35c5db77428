#!/usr/bin/env bash
# GET /workload with 300 teachers and 2,000 activities on the real server, loaded by
# wrk at 16 keep-alive connections, against the floor of its SQL: 16 threads running
# the page's four statements through Connector/C, no sums, no HTML. Then one page's
# time and statements in this process; then the teachers' export of 10,000 teachers,
# through HTTP with curl and in this process. Called by `./zeltra bench workload`
# (MariaDB running, ZELTRA_DB_PASSWORD exported).
set -euo pipefail

bench_bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bench/bench/workload/workload_bench
work_name=workload
source "$(dirname "${BASH_SOURCE[0]}")/../support/page_load.sh"

rows=$(curl -s -H "Cookie: $cookie" "http://127.0.0.1:$port/workload" | grep -c 'data-curr-hours=')
[[ $rows -eq 300 ]] || { echo "the overview shows $rows teachers" >&2; exit 1; }

load_rounds "http://127.0.0.1:$port/workload"
print_ratio "overview"
stop_server

"$bench_bin" steps 50

export_rows=${EXPORT_ROWS:-10000}
export_rounds=${EXPORT_ROUNDS:-10}
"$bench_bin" seed-export "$export_rows"
start_server
url="http://127.0.0.1:$port/export/teachers.csv"
lines=$(curl -s -H "Cookie: $cookie" "$url" | grep -c $'\r$')
[[ $lines -eq $((export_rows + 1)) ]] || { echo "the export has $lines lines" >&2; exit 1; }
start=$(date +%s.%N)
for _ in $(seq "$export_rounds"); do curl -s -o /dev/null -H "Cookie: $cookie" "$url"; done
end=$(date +%s.%N)
awk -v n="$export_rows" -v r="$export_rounds" -v s="$start" -v e="$end" 'BEGIN {
  printf "teachers export through HTTP (curl, one at a time, %d rounds): %.1f ms each, %.0f rows/s\n",
         r, (e - s) * 1000 / r, n * r / (e - s) }'
stop_server

"$bench_bin" export "$export_rounds"

# The same pages of a whole school and of one ten times its size, each against the
# floor of its own statements (this refills the database).
school_bin=$root/build/bench/bench/pages/school_pages_bench
"$school_bin" 1 workload teachers.csv classes.csv subjects.csv
"$school_bin" 10 workload teachers.csv classes.csv subjects.csv
