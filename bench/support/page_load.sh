# What the page load scripts share, sourced by them after setting `bench_bin` and
# `work_name`: the settings, the seeded bench database, the real server started and
# logged in to (`port`, `cookie`, the admin's `password`), and the rounds of wrk on a
# page taking turns with the floor of its SQL (`best_page`, `best_floor`). The server
# stops on exit.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
server_bin=$root/build/bench/src/zeltra
port=$(sed -n 's/^ZELTRA_HTTP_PORT:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
user=$(sed -n 's/^ZELTRA_ADMIN_USERNAME:[A-Z]*=//p' "$root/build/bench/CMakeCache.txt")
duration=${DURATION:-10}
threads=${THREADS:-4}
rounds=${ROUNDS:-3}

command -v wrk >/dev/null || { echo "wrk is missing (apt-get install wrk)" >&2; exit 1; }
cd "$root"
"$bench_bin" seed

work=$(mktemp -d "${TMPDIR:-/tmp}/zeltra-$work_name.XXXXXX")
server_pid=""
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/bench/support/server.sh"
start_server

# load_rounds URL: a warm-up, then the page under wrk and the floor take turns, so
# that a change in the machine's load meets both; the best round of each counts.
load_rounds() {
  local url=$1 round page pages non2xx floor loads
  wrk -t"$threads" -c16 -d3s -H "Cookie: $cookie" "$url" >/dev/null  # warm-up
  best_page=0
  best_floor=0
  for round in $(seq "$rounds"); do
    page=$(wrk -t"$threads" -c16 -d"${duration}s" -H "Cookie: $cookie" "$url")
    pages=$(sed -n 's/^Requests\/sec: *//p' <<<"$page")
    non2xx=$(sed -n 's/^ *Non-2xx or 3xx responses: //p' <<<"$page")
    echo "round $round page (wrk -t$threads -c16, ${duration} s): $pages pages/s, non-2xx: ${non2xx:-0}"
    floor=$("$bench_bin" floor "$duration")
    loads=$(sed -n 's/^floor: \([0-9.]*\) loads.*/\1/p' <<<"$floor")
    echo "round $round $floor"
    best_page=$(awk -v a="$best_page" -v b="$pages" 'BEGIN { print (b > a ? b : a) }')
    best_floor=$(awk -v a="$best_floor" -v b="$loads" 'BEGIN { print (b > a ? b : a) }')
  done
}

# print_ratio LABEL: the best figures and the floor's ratio to the page.
print_ratio() {
  echo "best $1: $best_page pages/s; best floor: $best_floor loads/s"
  awk -v f="$best_floor" -v p="$best_page" 'BEGIN { printf "ratio floor/page: %.2f (target at most 1.5)\n", f / p }'
}
