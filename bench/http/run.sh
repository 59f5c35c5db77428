#!/usr/bin/env bash
# Loads the HTTP server with wrk on loopback and compares it with nginx:
#  (a) one 10 KiB static file, 64 connections, our server vs nginx: req/s and ratio;
#  (c) 512 keep-alive connections for 30 s against our server: errors and peak RSS.
# Run from the repository root after `cmake --preset bench && cmake --build --preset bench`.
# Ports: OURS (default 3981) and NGINX (default 3982) on 127.0.0.1.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server_bin=${SERVER_BIN:-$root/build/bench/bench/http/http_bench_server}
ours_port=${OURS:-3981}
nginx_port=${NGINX:-3982}
duration=${DURATION:-10s}
soak=${SOAK:-30s}
threads=${THREADS:-8}

for tool in wrk nginx; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install wrk nginx-light)" >&2; exit 1; }
done
[[ -x $server_bin ]] || { echo "build first: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-bench.XXXXXX")
ours_pid=""
nginx_pid=""
cleanup() {
  [[ -n $ours_pid ]] && kill "$ours_pid" 2>/dev/null && wait "$ours_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [[ -n ${KEEP:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/dist" "$work/nginx"
head -c 10240 /dev/urandom | base64 -w 76 | head -c 10240 >"$work/dist/file10k.txt"

# Workers run as the invoking user, who owns the files (nginx would pick
# "nobody" when started by root).
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user $(id -un) $(id -gn);"

cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/dist;
  }
}
CONF

"$server_bin" "$ours_port" "$work/dist" >"$work/ours.log" 2>&1 &
ours_pid=$!
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/stderr.log" &
nginx_pid=$!

wait_port() {
  for _ in $(seq 100); do
    curl -fsS -o /dev/null "http://127.0.0.1:$1/file10k.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}
wait_port "$ours_port"
wait_port "$nginx_port"

cmp <(curl -fsS "http://127.0.0.1:$ours_port/file10k.txt") "$work/dist/file10k.txt"

rps() { sed -n 's/^Requests\/sec: *//p' <<<"$1"; }
requests() { sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' <<<"$1"; }
# CPU ticks (user and system) used so far by a process and its children's threads:
# for nginx the master and its workers. Unlike req/s it hardly depends on what
# else the machine runs.
ticks() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}
cpu_per_request() {  # TICKS_BEFORE TICKS_AFTER REQUESTS -> microseconds
  awk -v a="$1" -v b="$2" -v n="$3" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", (b - a) / hz * 1e6 / n }'
}

echo "== (a) 10 KiB file, 64 connections, $duration, wrk -t$threads"
wrk -t"$threads" -c64 -d"$duration" "http://127.0.0.1:$ours_port/file10k.txt" >/dev/null  # warm-up
before=$(ticks "$ours_pid")
ours=$(wrk -t"$threads" -c64 -d"$duration" "http://127.0.0.1:$ours_port/file10k.txt")
ours_cpu=$(cpu_per_request "$before" "$(ticks "$ours_pid")" "$(requests "$ours")")
wrk -t"$threads" -c64 -d"$duration" "http://127.0.0.1:$nginx_port/file10k.txt" >/dev/null
before=$(ticks "$nginx_pid")
theirs=$(wrk -t"$threads" -c64 -d"$duration" "http://127.0.0.1:$nginx_port/file10k.txt")
nginx_cpu=$(cpu_per_request "$before" "$(ticks "$nginx_pid")" "$(requests "$theirs")")
echo "ours:  $(rps "$ours") req/s, $ours_cpu us CPU per request"
echo "nginx: $(rps "$theirs") req/s, $nginx_cpu us CPU per request"
awk -v a="$(rps "$ours")" -v b="$(rps "$theirs")" 'BEGIN { printf "ratio ours/nginx: %.2f\n", a / b }'
awk -v a="$ours_cpu" -v b="$nginx_cpu" 'BEGIN { printf "CPU per request, nginx/ours: %.2f\n", b / a }'

echo "== (c) 512 keep-alive connections, $soak, against our server"
soaked=$(wrk -t"$threads" -c512 -d"$soak" --timeout 5s "http://127.0.0.1:$ours_port/file10k.txt")
echo "$soaked"
errors=$(sed -n 's/^ *Socket errors: //p' <<<"$soaked")
non2xx=$(sed -n 's/^ *Non-2xx or 3xx responses: //p' <<<"$soaked")
echo "socket errors: ${errors:-none}"
echo "non-2xx/3xx answers: ${non2xx:-0}"
echo "peak RSS of our server: $(sed -n 's/^VmHWM: *//p' "/proc/$ours_pid/status")"
