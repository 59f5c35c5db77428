#!/usr/bin/env bash
# GET /activities with 2,000 activities (300 teachers, 60 classes, 40 subjects) on the
# real server, loaded by wrk at 16 keep-alive connections, against the floor of its
# SQL: 16 threads running the page's statements through Connector/C, no HTML. Then
# one page's time in the store and the render and its statements; then the dashboard,
# under wrk and in this process with the counts taken in the store against the same
# counts from loaded records. Called by `./zeltra bench activities` (MariaDB running,
# ZELTRA_DB_PASSWORD exported).
set -euo pipefail

bench_bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bench/bench/activities/activities_page_bench
work_name=activities
source "$(dirname "${BASH_SOURCE[0]}")/../support/page_load.sh"

rows=$(curl -s -H "Cookie: $cookie" "http://127.0.0.1:$port/activities" | grep -c 'data-delete-url="/activities/')
[[ $rows -eq 2000 ]] || { echo "the page shows $rows activities" >&2; exit 1; }

load_rounds "http://127.0.0.1:$port/activities"
print_ratio "list page"

dash=$(wrk -t"$threads" -c16 -d"${duration}s" -H "Cookie: $cookie" "http://127.0.0.1:$port/")
echo "dashboard page (wrk -t$threads -c16, ${duration} s, counts in the store):" \
  "$(sed -n 's/^Requests\/sec: *//p' <<<"$dash") pages/s"
stop_server

"$bench_bin" steps 50
"$bench_bin" dashboard "$duration"

# The same pages of a whole school and of one ten times its size, each against the
# floor of its own statements (this refills the database).
school_bin=$root/build/bench/bench/pages/school_pages_bench
"$school_bin" 1 activities activities.csv
"$school_bin" 10 activities activities.csv
