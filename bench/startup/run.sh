#!/usr/bin/env bash
# Start-up with an empty database and with 10,000 teachers stored: first its database
# half in the benchmark's own process, then the real server of the bench build, from
# its start until its port takes a connection, with the statements the database
# server counted meanwhile (its global Questions). Called by `./zeltra bench startup`
# (MariaDB running, ZELTRA_DB_PASSWORD exported); ROUNDS starts per case (default 10).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench_bin=$root/build/bench/bench/startup/startup_bench
server_bin=$root/build/bench/src/zeltra
cache=$root/build/bench/CMakeCache.txt
port=$(sed -n 's/^ZELTRA_HTTP_PORT:[A-Z]*=//p' "$cache")
db_port=$(sed -n 's/^ZELTRA_DB_PORT:[A-Z]*=//p' "$cache")
rounds=${ROUNDS:-10}
cd "$root"

"$bench_bin" "$rounds"
echo

# The server's log of its last start, for when it ends before it listens.
server_log=$root/build/bench/startup-server.log
server_pid=""
trap '[[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true' EXIT

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
questions() {
  MYSQL_PWD=$ZELTRA_DB_PASSWORD mariadb --no-defaults -h127.0.0.1 -P"$db_port" -uroot -N -B \
    -e "SHOW GLOBAL STATUS LIKE 'Questions'" | awk '{ print $2 }'
}
listening && { echo "port $port is taken" >&2; exit 1; }

# A read of the counter counts itself; that much comes off each start's figure.
first=$(questions)
reading=$(($(questions) - first))

echo "the server (build/bench/src/zeltra), from its start until port $port takes a connection"
for case in empty teachers; do
  [[ $case == teachers ]] && "$bench_bin" prepare teachers
  times=()
  for _ in $(seq "$rounds"); do
    [[ $case == empty ]] && "$bench_bin" prepare empty
    before=$(questions)
    start=$(date +%s%N)
    ZELTRA_ADMIN_PASSWORD=$(head -c 18 /dev/urandom | base64) \
      ZELTRA_SIGNING_KEY=$(head -c 24 /dev/urandom | base64) \
      ZELTRA_SESSION_KEY=$(head -c 24 /dev/urandom | base64) \
      "$server_bin" >/dev/null 2>"$server_log" &
    server_pid=$!
    until listening; do
      kill -0 "$server_pid" 2>/dev/null || { cat "$server_log" >&2; exit 1; }
    done
    times+=($((($(date +%s%N) - start) / 1000)))
    statements=$(($(questions) - before - reading))
    kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
    server_pid=""
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  label=$([[ $case == empty ]] && echo "empty database" || echo "10000 teachers, schema complete")
  printf '%-32s until listening median %7.1f ms, %3d statements\n' "$label" \
    "$(awk -v us="$median" 'BEGIN { print us / 1000 }')" "$statements"
done
