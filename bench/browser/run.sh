#!/usr/bin/env bash
# The pages as a browser gets them, with a big school (350 teachers, 90 classes, 60
# subjects, 2,000 activities): for each list page, the workload overview and the
# dashboard, the time until the page is ready (loaded, its scripts done), median of 5,
# with the size of its HTML and the count of its elements. Headless Chromium drives
# the bench build's server. Called by `./zeltra bench browser` (MariaDB running,
# ZELTRA_DB_PASSWORD exported).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server_bin=$root/build/bench/src/zeltra
port=$(sed -n 's/^ZELTRA_HTTP_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_port=$(sed -n 's/^ZELTRA_DB_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_name=$(sed -n 's/^ZELTRA_DB_NAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
user=$(sed -n 's/^ZELTRA_ADMIN_USERNAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-browser.XXXXXX")
server_pid=""
source "$root/bench/support/server.sh"
source "$root/bench/support/big_school.sh"
trap 'stop_server; rm -rf "$work"' EXIT

cd "$root"
# The schema is the server's: start it once so that it migrates, then seed.
start_server
stop_server
big_school_sql 350 90 60 2000 |
  MYSQL_PWD=$ZELTRA_DB_PASSWORD mariadb -h 127.0.0.1 -P "$db_port" -u root "$db_name"

start_server
node "$root/bench/browser/pages.mjs" "http://127.0.0.1:$port" "$user" "$password"
