#!/usr/bin/env bash
# Loads the HTTP server with wrk on loopback and compares it with nginx:
#  (a) one 10 KiB static file, 64 connections, our server vs nginx, neither writing an
#      access log: req/s and ratio, ROUNDS pairs taken in turn;
#  (b) the same with both writing an access log to a file, every request logged;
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
rounds=${ROUNDS:-3}

for tool in wrk nginx; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install wrk nginx-light)" >&2; exit 1; }
done
[[ -x $server_bin ]] || { echo "build first: cmake --preset bench && cmake --build --preset bench" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-bench.XXXXXX")
ours_pid=""
nginx_pid=""
stop_servers() {
  [[ -n $ours_pid ]] && kill "$ours_pid" 2>/dev/null && wait "$ours_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  ours_pid=""
  nginx_pid=""
}
cleanup() {
  stop_servers
  [[ -n ${KEEP:-} ]] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/dist" "$work/nginx"
head -c 10240 /dev/urandom | base64 -w 76 | head -c 10240 >"$work/dist/file10k.txt"
url_ours="http://127.0.0.1:$ours_port/file10k.txt"
url_nginx="http://127.0.0.1:$nginx_port/file10k.txt"

# Workers run as the invoking user, who owns the files (nginx would pick
# "nobody" when started by root).
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user $(id -un) $(id -gn);"

nginx_conf() {  # nginx_conf FILE ACCESS_LOG_DIRECTIVE
  cat >"$1" <<CONF
$user_line
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  $2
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
}
nginx_conf "$work/nginx/quiet.conf" "access_log off;"
# nginx's own default: the combined format, each line written as its request ends.
nginx_conf "$work/nginx/logged.conf" "access_log $work/nginx/access.log;"

wait_port() {
  for _ in $(seq 100); do
    curl -fsS -o /dev/null "http://127.0.0.1:$1/file10k.txt" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}

# start_ours quiet|logged: with the log, ours writes it to standard output, here a
# file, as under a service manager that appends it to one.
start_ours() {
  if [[ $1 == logged ]]; then
    "$server_bin" "$ours_port" "$work/dist" --access-log >"$work/ours-access.log" 2>>"$work/ours.log" &
  else
    "$server_bin" "$ours_port" "$work/dist" >>"$work/ours.log" 2>&1 &
  fi
  ours_pid=$!
  wait_port "$ours_port"
  cmp <(curl -fsS "$url_ours") "$work/dist/file10k.txt"
}
start_nginx() {  # start_nginx quiet|logged
  nginx -p "$work/nginx" -c "$work/nginx/$1.conf" -g 'daemon off;' 2>>"$work/nginx/stderr.log" &
  nginx_pid=$!
  wait_port "$nginx_port"
}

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
cpu_per_request() {  # TICKS REQUESTS -> microseconds
  awk -v t="$1" -v n="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", t / hz * 1e6 / n }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# compare: warms each server up, then ROUNDS pairs, ours first in each; prints each
# round, the median ratio and the CPU per request over all rounds.
compare() {
  local round ours theirs before ratio ratios=""
  local ours_ticks=0 nginx_ticks=0 ours_requests=0 nginx_requests=0
  wrk -t"$threads" -c64 -d"$duration" "$url_ours" >/dev/null
  wrk -t"$threads" -c64 -d"$duration" "$url_nginx" >/dev/null
  for round in $(seq "$rounds"); do
    before=$(ticks "$ours_pid")
    ours=$(wrk -t"$threads" -c64 -d"$duration" "$url_ours")
    ours_ticks=$((ours_ticks + $(ticks "$ours_pid") - before))
    ours_requests=$((ours_requests + $(requests "$ours")))
    before=$(ticks "$nginx_pid")
    theirs=$(wrk -t"$threads" -c64 -d"$duration" "$url_nginx")
    nginx_ticks=$((nginx_ticks + $(ticks "$nginx_pid") - before))
    nginx_requests=$((nginx_requests + $(requests "$theirs")))
    ratio=$(awk -v a="$(rps "$ours")" -v b="$(rps "$theirs")" 'BEGIN { printf "%.2f", a / b }')
    ratios+="$ratio"$'\n'
    echo "round $round: ours $(rps "$ours") req/s, nginx $(rps "$theirs") req/s, ratio $ratio"
  done
  echo "median ratio ours/nginx: $(median <<<"${ratios%$'\n'}")"
  counted_ours=$ours_requests
  counted_nginx=$nginx_requests
  local ours_cpu nginx_cpu
  ours_cpu=$(cpu_per_request "$ours_ticks" "$ours_requests")
  nginx_cpu=$(cpu_per_request "$nginx_ticks" "$nginx_requests")
  echo "CPU per request: ours $ours_cpu us, nginx $nginx_cpu us;" \
    "nginx/ours $(awk -v a="$ours_cpu" -v b="$nginx_cpu" 'BEGIN { printf "%.2f", b / a }')"
}

echo "== (a) 10 KiB file, 64 connections, no access log, $rounds x $duration each, wrk -t$threads"
start_ours quiet
start_nginx quiet
compare
stop_servers

echo "== (b) the same, both writing an access log to a file"
start_ours logged
start_nginx logged
compare
stop_servers
# Every request has its line: those counted above, and the warm-ups', the start-up
# checks' and those in flight when a run ended.
check_log() {  # check_log NAME FILE REQUESTS_COUNTED
  local lines
  lines=$(grep -c '" 200 ' "$2" || true)
  echo "access-log lines of $1: $lines for $3 requests counted$([[ $lines -ge $3 ]] || echo ", SOME MISSING")"
}
check_log ours "$work/ours-access.log" "$counted_ours"
check_log nginx "$work/nginx/access.log" "$counted_nginx"

echo "== (c) 512 keep-alive connections, $soak, against our server"
start_ours quiet
soaked=$(wrk -t"$threads" -c512 -d"$soak" --timeout 5s "$url_ours")
echo "$soaked"
errors=$(sed -n 's/^ *Socket errors: //p' <<<"$soaked")
non2xx=$(sed -n 's/^ *Non-2xx or 3xx responses: //p' <<<"$soaked")
echo "socket errors: ${errors:-none}"
echo "non-2xx/3xx answers: ${non2xx:-0}"
echo "peak RSS of our server: $(sed -n 's/^VmHWM: *//p' "/proc/$ours_pid/status")"
