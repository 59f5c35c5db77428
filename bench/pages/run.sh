#!/usr/bin/env bash
# GET /teachers with 1,000 teachers (3 classes and 3 subjects each) on the real
# server, loaded by wrk at 16 keep-alive connections, against the floor of its SQL:
# 16 threads running the page's statements through Connector/C, no HTML. Then the
# time one page spends in the store, the sort and the render, and its statements.
# Called by `./zeltra bench pages` (MariaDB running, ZELTRA_DB_PASSWORD exported).
set -euo pipefail

bench_bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bench/bench/pages/teachers_page_bench
work_name=pages
source "$(dirname "${BASH_SOURCE[0]}")/../support/page_load.sh"

links=$(curl -s -H "Cookie: $cookie" "http://127.0.0.1:$port/teachers" | grep -o 'href="/teachers/[0-9]*"' | sort -u | wc -l)
[[ $links -eq 1000 ]] || { echo "the page shows $links teachers" >&2; exit 1; }

load_rounds "http://127.0.0.1:$port/teachers"
stop_server

print_ratio page
"$bench_bin" steps 50

# The same pages of a whole school and of one ten times its size, each against the
# floor of its own statements (this refills the database).
school_bin=$root/build/bench/bench/pages/school_pages_bench
"$school_bin" 1 teachers classes subjects teacher
"$school_bin" 10 teachers classes subjects teacher
