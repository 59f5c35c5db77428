#!/usr/bin/env bash
# Peak memory of the whole server (the zeltra binary, VmHWM) under two attacks by
# clients that have not logged in:
#  (a) 16 connections at once, each POSTing a 64 MiB body (just under the body limit)
#      to /login and to a gated page;
#  (b) 100 connections that each GET a 10 MB static file and then read nothing.
# Called by `./zeltra bench attack`, which has started the throwaway MariaDB and
# exported its password. ZELTRA_BIN runs another build of the binary instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
zeltra_bin=${ZELTRA_BIN:-$root/build/bench/src/zeltra}
client=$root/build/bench/bench/attack/attack_client
port=$(sed -n 's/^ZELTRA_HTTP_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
max_body=$(sed -n 's/^ZELTRA_MAX_BODY_BYTES:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-attack.XXXXXX")
server_pid=""
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server runs in a folder of its own, with the templates and a copy of dist/
# that holds the large file.
ln -s "$root/templates" "$work/templates"
cp -r "$root/dist" "$work/dist"
head -c 10000000 /dev/urandom >"$work/dist/large.bin"

peak() { sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$server_pid/status"; }

start_server() {
  (cd "$work" && ZELTRA_ADMIN_PASSWORD=bench-admin ZELTRA_SIGNING_KEY=bench-signing \
    ZELTRA_SESSION_KEY=bench-session exec "$zeltra_bin" >"$work/access.log" 2>"$work/process.log") &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "listening" "$work/process.log" 2>/dev/null && sleep 0.2 && return 0
    sleep 0.1
  done
  echo "the server did not start:" >&2
  cat "$work/process.log" >&2
  exit 1
}

stop_server() {
  kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

body=$((max_body - 1024))
echo "== (a) 16 connections at once, each POSTing $body bytes without logging in"
start_server
echo "peak RSS at start: $(peak)"
"$client" post "$port" 8 "$body" /login &
login_clients=$!
"$client" post "$port" 8 "$body" /teachers/import
wait "$login_clients"
echo "peak RSS of the server: $(peak)"
stop_server

echo "== (b) 100 connections that GET a 10 MB file and read nothing for 10 s"
start_server
echo "peak RSS at start: $(peak)"
"$client" slowread "$port" 100 /large.bin 10 &
readers=$!
sleep 8
echo "peak RSS of the server while they wait: $(peak)"
wait "$readers"
stop_server
