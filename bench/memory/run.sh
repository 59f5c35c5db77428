#!/usr/bin/env bash
# The server's resident memory (VmRSS) with many keep-alive clients cycling the big
# pages (load_client, pages only) of a school of 1,000 teachers, 150 classes, 60
# subjects and 7,000 activities: for each allocator or setting, and each count of
# clients in CLIENTS (16 256 1000), a fresh server's memory idle after its start, its
# peak during DURATION (20) seconds of load (read every 0.2 s), and what it holds 5 s
# after the load ended, with the pages per second. Allocators: glibc as the server
# sets it ("zeltra": four arenas, thresholds fixed at 2 MiB), the same with ARENAS (15)
# arenas, glibc's own defaults (a GLIBC_TUNABLES that changes nothing
# makes the server leave glibc's settings alone), and jemalloc and mimalloc preloaded
# where installed; the server gives back free memory each second with every glibc
# setting. ROUNDS (1) repeats it all, the settings taking turns.
# Called by `./zeltra bench memory` (MariaDB running, ZELTRA_DB_PASSWORD exported).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server_bin=$root/build/bench/src/zeltra
client=$root/build/bench/bench/load/load_client
port=$(sed -n 's/^ZELTRA_HTTP_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_port=$(sed -n 's/^ZELTRA_DB_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
db_name=$(sed -n 's/^ZELTRA_DB_NAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
user=$(sed -n 's/^ZELTRA_ADMIN_USERNAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
read -r -a clients <<<"${CLIENTS:-16 256 1000}"
duration=${DURATION:-20}
rounds=${ROUNDS:-1}
arenas=${ARENAS:-15}

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-memory.XXXXXX")
server_pid=""
source "$root/bench/support/server.sh"
source "$root/bench/support/big_school.sh"
trap 'stop_server; rm -rf "$work"' EXIT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

cd "$root"
start_server
stop_server
big_school_sql 1000 150 60 7000 |
  MYSQL_PWD=$ZELTRA_DB_PASSWORD mariadb -h 127.0.0.1 -P "$db_port" -u root "$db_name"

# The settings tried: a name and the environment the server starts with.
fixed=glibc.malloc.mmap_threshold=2097152:glibc.malloc.trim_threshold=2097152
settings=("zeltra" "arenas-$arenas:GLIBC_TUNABLES=glibc.malloc.arena_max=$arenas:$fixed"
          "glibc-defaults:GLIBC_TUNABLES=glibc.malloc.perturb=0")
for library in jemalloc:libjemalloc.so.2 mimalloc:libmimalloc.so.2; do
  # awk reads the whole list: leaving early would end ldconfig with SIGPIPE, which
  # pipefail turns into a failure of the script.
  path=$(ldconfig -p | awk -v name="${library#*:}" '$1 == name && !found { print $NF; found = 1 }')
  [[ -n $path ]] && settings+=("${library%%:*}:LD_PRELOAD=$path")
done

rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$server_pid/status"; }

printf '%-18s %8s %10s %10s %12s %8s %8s\n' setting clients "idle MB" "peak MB" "after 5 s MB" pages/s errors
for round in $(seq "$rounds"); do
  for count in "${clients[@]}"; do
    for setting in "${settings[@]}"; do
      name=${setting%%:*}
      server_env=()
      [[ $setting == *:* ]] && server_env=("${setting#*:}")
      start_server
      idle=$(rss_mb)
      ZELTRA_ADMIN_PASSWORD=$password "$client" --connections "$count" --duration "$duration" \
        --save-share 0 --sources 32 --json "$work/load.json" "127.0.0.1:$port" >"$work/load.log" 2>&1 &
      client_pid=$!
      peak=0
      while kill -0 "$client_pid" 2>/dev/null; do
        now=$(rss_mb)
        ((now > peak)) && peak=$now
        sleep 0.2
      done
      wait "$client_pid" || { echo "load failed:"; tail -5 "$work/load.log"; }
      sleep 5
      after=$(rss_mb)
      read -r rate errors < <(python3 -c 'import json, sys; j = json.load(open(sys.argv[1]))
print(round(j["requests_per_s"]), j["errors"])' "$work/load.json")
      printf '%-18s %8s %10s %10s %12s %8s %8s\n' "$name" "$count" "$idle" "$peak" "$after" "$rate" "$errors"
      stop_server
    done
  done
done
