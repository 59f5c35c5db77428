#!/usr/bin/env bash
# Several zeltra instances on a MariaDB Galera cluster, on this one machine, tested
# under load with a database node and then an instance killed. Run as root (it makes
# network namespaces): `./zeltra cluster [SCENARIO...]` or `bash bench/cluster/run.sh`.
#
# Layout, all inside network namespaces of its own joined by one bridge (in a
# namespace too, so nothing of it is seen outside; only loopback and this subnet):
#   zc-db1..3   Galera nodes        10.77.0.11-13  (MariaDB on 3306, Galera on 4567)
#   zc-app1..2  zeltra instances    10.77.0.21-22  (port 3000)
#   zc-lb       nginx and the load  10.77.0.30     (port 8080)
# Every instance lists the three nodes with its own first: app1 db1, db2, db3; app2
# db2, db3, db1 (the names db-first, db-second and db-third, resolved by each
# namespace's own hosts file, so both instances share one binary).
#
# Scenarios (all by default, in this order, on one cluster):
#   up           all nodes up
#   galera-kill  node 1 killed (SIGKILL) at 20 s, started again at 40 s
#   zeltra-kill  instance 1 killed at 20 s; a logged-in session goes on at the other
#   zeltra-stop  instance 1 stopped (SIGTERM) at 20 s and started again at 40 s: the
#                health check takes it out of nginx before it stops taking requests
# nginx learns of a failing instance from scripts/nginx-health-check, which asks each
# instance's /healthz twice a second and marks a failing one down (nginx-light has no
# active check of its own), and from a request that failed there (max_fails).
# Environment: CLUSTER_SECONDS (60), CLUSTER_CONNECTIONS (64), ZELTRA_JOBS (build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

seconds=${CLUSTER_SECONDS:-60}
connections=${CLUSTER_CONNECTIONS:-64}
jobs=${ZELTRA_JOBS:-4}
scenarios=("$@")
[[ ${#scenarios[@]} -gt 0 ]] || scenarios=(up galera-kill zeltra-kill zeltra-stop)

subnet=10.77.0
database=zeltra
build=build/cluster
# The data and logs live in a directory under /tmp while the cluster runs (the nodes
# run as the mysql user, as Debian's server does, so that the rsync of a state
# transfer may write there); the logs are kept in build/cluster-logs at the end.
run=""
logs=$root/build/cluster-logs
galera=/usr/lib/galera/libgalera_smm.so

if [[ $(id -u) -ne 0 ]]; then
  echo "bench/cluster/run.sh makes network namespaces: run it as root." >&2
  exit 1
fi
if ip route | grep -q "^$subnet\." || ip netns list | grep -q '^zc-'; then
  echo "$subnet.0/24 or a zc-* namespace is in use here; remove it or change the subnet." >&2
  exit 1
fi

# ---- packages and build -------------------------------------------------------------

install_packages() {
  local missing=()
  for package in galera-4 mariadb-server nginx-light rsync iproute2 curl; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing ${missing[*]} ..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  # Debian starts the packaged servers; the cluster uses its own.
  systemctl disable --now mariadb nginx 2>/dev/null || true
}

build_binary() {
  # Behind the balancer every request comes from nginx's one address, so the cap per
  # address is the cap of all connections. A stopped instance serves on for 2 s with
  # its health check failing: four checks' time, for nginx to take it out.
  cmake --preset release -B "$build" -DZELTRA_DB_HOST=db-first,db-second,db-third \
    -DZELTRA_DRAIN_SECONDS=2 \
    -DZELTRA_DB_PORT=3306 -DZELTRA_DB_NAME=$database \
    "-DZELTRA_DB_CONNECTION_OPTS=charset=utf8&parseTime=True&loc=Local&wsrep_sync_wait=1" \
    -DZELTRA_MAX_CONNECTIONS_PER_ADDRESS=1024 -DZELTRA_BUILD_BENCH=ON >/dev/null
  # The server and the mixed-load client of bench/load, none of the benchmarks.
  cmake --build "$build" -j "$jobs" --target zeltra load_client >/dev/null
}

# ---- network --------------------------------------------------------------------------

namespaces=(zc-db1 zc-db2 zc-db3 zc-app1 zc-app2 zc-lb)
declare -A address=([zc-db1]=$subnet.11 [zc-db2]=$subnet.12 [zc-db3]=$subnet.13
  [zc-app1]=$subnet.21 [zc-app2]=$subnet.22 [zc-lb]=$subnet.30)

in_ns() { # in_ns NAMESPACE COMMAND...
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}

make_network() {
  ip netns add zc-net
  in_ns zc-net ip link add br0 type bridge
  in_ns zc-net ip link set br0 up
  in_ns zc-net ip link set lo up
  local i=0
  for ns in "${namespaces[@]}"; do
    i=$((i + 1))
    ip netns add "$ns"
    ip link add "zc$i" netns zc-net type veth peer name eth0 netns "$ns"
    in_ns zc-net ip link set "zc$i" master br0 up
    in_ns "$ns" ip addr add "${address[$ns]}/24" dev eth0
    in_ns "$ns" ip link set eth0 up
    in_ns "$ns" ip link set lo up
  done
  # The node names of each instance, its own node first.
  hosts zc-app1 11 12 13
  hosts zc-app2 12 13 11
}

hosts() { # hosts NAMESPACE FIRST SECOND THIRD
  mkdir -p "/etc/netns/$1"
  {
    echo "127.0.0.1 localhost"
    echo "$subnet.$2 db-first"
    echo "$subnet.$3 db-second"
    echo "$subnet.$4 db-third"
  } >"/etc/netns/$1/hosts"
}

# ---- processes ------------------------------------------------------------------------

declare -A pid=()

wait_until() { # wait_until SECONDS WHAT COMMAND...: polls 4 times a second
  local limit=$(($1 * 4)) what=$2 tries=0
  shift 2
  until "$@" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [[ $tries -gt $limit ]]; then
      echo "$what: not ready after $((limit / 4)) s" >&2
      return 1
    fi
    sleep 0.25
  done
}

# root's password on the nodes: none until start_cluster sets it.
node_password=""
sql() { # sql NODE STATEMENT: as root over the node's socket
  MYSQL_PWD=$node_password in_ns "zc-db$1" mariadb --no-defaults \
    --socket="$run/db$1/mariadb.sock" -uroot -N -B -e "$2"
}

node_synced() { [[ $(sql "$1" "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS
  WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT'" 2>/dev/null) == Synced ]]; }

start_node() { # start_node N [options...]
  local n=$1 dir=$run/db$1
  shift
  mkdir -p "$dir/tmp"
  # Not through in_ns: $! must be the server itself (ip execs it), to be killed.
  ip netns exec "zc-db$n" mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --socket="$dir/mariadb.sock" --port=3306 --bind-address="$subnet.1$n" \
    --pid-file="$dir/mariadb.pid" --log-error="$dir/error.log" --user=mysql \
    --max-connections=1000 --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider=$galera --wsrep-cluster-name=zeltra \
    --wsrep-cluster-address="gcomm://$subnet.11,$subnet.12,$subnet.13" \
    --wsrep-node-address="$subnet.1$n" --wsrep-node-name="db$n" --wsrep-sst-method=rsync \
    --wsrep-provider-options="gcache.size=256M" "$@" </dev/null >>"$dir/stdout.log" 2>&1 &
  pid[db$n]=$!
  disown "${pid[db$n]}" # killed on purpose: no job notice; teardown ends it
}

# The position a killed node had reached, so that it rejoins by incremental transfer.
recovered_position() {
  local dir=$run/db$1
  in_ns "zc-db$1" mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --socket="$dir/recover.sock" --skip-networking --user=mysql --log-error="$dir/recover.log" \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --wsrep-on=ON \
    --wsrep-provider=$galera --wsrep-cluster-address="gcomm://$subnet.11,$subnet.12,$subnet.13" \
    --wsrep-recover </dev/null >/dev/null 2>&1 || true
  # The server may write its next line's date right after the position.
  sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:-\{0,1\}[0-9]*\)\(20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] .*\)\{0,1\}$/\1/p' \
    "$dir/recover.log" 2>/dev/null | tail -n 1 || true
}

start_cluster() {
  for n in 1 2 3; do
    mkdir -p "$run/db$n/tmp"
    chown -R mysql:mysql "$run/db$n"
    mariadb-install-db --no-defaults --datadir="$run/db$n/data" --tmpdir="$run/db$n/tmp" \
      --user=mysql --auth-root-authentication-method=normal --skip-test-db \
      >"$run/db$n/install.log" 2>&1
  done
  start_node 1 --wsrep-new-cluster
  wait_until 60 "db1" node_synced 1
  sql 1 "ALTER USER 'root'@'localhost' IDENTIFIED BY '$ZELTRA_DB_PASSWORD';"
  node_password=$ZELTRA_DB_PASSWORD
  sql 1 "CREATE USER 'root'@'$subnet.%' IDENTIFIED BY '$ZELTRA_DB_PASSWORD';
    GRANT ALL PRIVILEGES ON *.* TO 'root'@'$subnet.%' WITH GRANT OPTION;
    CREATE DATABASE \`$database\`;"
  for n in 2 3; do
    start_node "$n"
    wait_until 120 "db$n" node_synced "$n"
  done
  echo "Galera: $(sql 1 "SHOW STATUS LIKE 'wsrep_cluster_size'")"
}

start_instance() { # start_instance N: zeltra N in its namespace, from the checkout
  mkdir -p "$run/app$1"
  (cd "$root" && exec ip netns exec "zc-app$1" "$root/$build/src/zeltra") \
    </dev/null >>"$run/app$1/access.log" 2>>"$run/app$1/zeltra.log" &
  pid[app$1]=$!
  disown "${pid[app$1]}" # killed on purpose: no job notice; teardown ends it
}

instance_up() { through_lb curl -sf -o /dev/null -m 2 "http://${address[zc-app$1]}:3000/login"; }

# The active health check, beside nginx; it writes the upstream's server lines first.
start_health_check() {
  mkdir -p "$run/nginx"
  ip netns exec zc-lb "$root/scripts/nginx-health-check" --servers-file "$run/nginx/servers.conf" \
    --pid-file "$run/nginx/nginx.pid" --interval 0.5 --timeout 1 --rise 2 \
    --parameters "max_fails=1 fail_timeout=5s" \
    "${address[zc-app1]}:3000" "${address[zc-app2]}:3000" </dev/null \
    >>"$run/nginx/health-check.log" 2>&1 &
  pid[health]=$!
  disown "${pid[health]}"
  wait_until 10 "health check" test -s "$run/nginx/servers.conf"
}

start_nginx() {
  mkdir -p "$run/nginx"
  cat >"$run/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $run/nginx/nginx.pid;
error_log $run/nginx/error.log warn;
daemon off;
events { worker_connections 4096; }
http {
  # Which instance answered each request, and how: the figures per instance.
  # Fields apart by "|": a request passed on to the other instance lists both.
  log_format upstream '\$msec|\$upstream_addr|\$upstream_status|\$status|\$request_method';
  access_log $run/nginx/access.log upstream buffer=256k flush=1s;
  client_body_temp_path $run/nginx/body;
  proxy_temp_path $run/nginx/proxy;
  upstream zeltra {
    include $run/nginx/servers.conf;
    keepalive 128;
  }
  server {
    listen ${address[zc-lb]}:8080;
    location / {
      proxy_pass http://zeltra;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_connect_timeout 2s;
      proxy_read_timeout 60s;
      # A request goes to the other instance only when this one refused it; one
      # that may have run is answered with its error, never sent twice.
      proxy_next_upstream error;
    }
  }
}
CONF
  ip netns exec zc-lb nginx -c "$run/nginx/nginx.conf" -p "$run/nginx" </dev/null \
    >>"$run/nginx/stdout.log" 2>&1 &
  pid[nginx]=$!
  disown "${pid[nginx]}" # killed on purpose: no job notice; teardown ends it
}

lb=${address[zc-lb]}:8080
through_lb() { in_ns zc-lb "$@"; }

# ---- teardown -------------------------------------------------------------------------

teardown() {
  local status=$?
  trap - EXIT INT TERM
  echo "Tearing down ..."
  # The scenarios' own background steps first, then the servers.
  local job
  for job in $(jobs -p); do kill -TERM "$job" 2>/dev/null || true; done
  for name in "${!pid[@]}"; do kill -TERM "${pid[$name]}" 2>/dev/null || true; done
  local tries=0
  for name in "${!pid[@]}"; do
    while kill -0 "${pid[$name]}" 2>/dev/null && [[ $tries -lt 80 ]]; do
      sleep 0.25
      tries=$((tries + 1))
    done
    kill -KILL "${pid[$name]}" 2>/dev/null || true
  done
  for ns in "${namespaces[@]}" zc-net; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf /etc/netns/zc-app1 /etc/netns/zc-app2
  # The logs stay for a look; the data goes.
  if [[ -n $run ]]; then
    rm -rf "$logs"
    mkdir -p "$logs"
    (cd "$run" && find . -name data -prune -o \( -name '*.log' -o -name '*.txt' \) \
      -exec cp --parents {} "$logs" \;) || true
    rm -rf "$run"
    echo "Logs in ${logs#"$root"/}"
  fi
  exit "$status"
}

# ---- checks ---------------------------------------------------------------------------


login() { # login JAR: logs in through nginx, keeping the cookie in JAR
  through_lb curl -s -o /dev/null -w '%{http_code}' -c "$1" -b "$1" -m 10 \
    --data-urlencode "username=admin" --data-urlencode "password=$ZELTRA_ADMIN_PASSWORD" \
    "http://$lb/login"
}

page() { # page JAR PATH: the status of a page, with the session of JAR
  through_lb curl -s -o /dev/null -w '%{http_code}' -b "$1" -m 10 "http://$lb$2"
}

# The answers nginx logged since line FROM of its log: per instance and status.
answers_since() {
  sleep 1.5 # the log is written every second
  tail -n +"$(($1 + 1))" "$run/nginx/access.log" |
    awk -F'|' '{ n[$2 " " $4 " " $5]++ } END { for (k in n) print "  " n[k], k }' | sort -k2
}
log_lines() {
  sleep 1.5
  wc -l <"$run/nginx/access.log"
}

balance_check() {
  local from
  from=$(log_lines)
  for _ in $(seq 1 20); do page "$cookie_jar" /teachers >/dev/null; done
  echo "20 list pages through nginx (count, instance, status, method):"
  answers_since "$from"
}

# Row counts and checksums of the record and link tables, per node: equal on all three.
compare_nodes() {
  local tables
  tables=$(sql 1 "SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM
    information_schema.tables WHERE table_schema = '$database'")
  for n in 1 2 3; do wait_until 60 "db$n synced" node_synced "$n" || true; done
  local first="" same=1
  for n in 1 2 3; do
    local counts="" checksums
    for table in ${tables//,/ }; do
      counts+="$table=$(sql "$n" "SELECT COUNT(*) FROM \`$database\`.\`$table\`") "
    done
    checksums=$(sql "$n" "CHECKSUM TABLE $(echo "$tables" | sed "s/\([^,]*\)/\`$database\`.\`\1\`/g")" |
      awk '{print $2}' | tr '\n' ' ')
    echo "db$n: $counts"
    [[ -z $first ]] && first="$counts$checksums"
    [[ "$counts$checksums" == "$first" ]] || same=0
  done
  if [[ $same -eq 1 ]]; then echo "the three nodes hold the same rows"; else
    echo "THE NODES DIFFER"
  fi
}

# A logout at one instance revokes the session at both: the old cookie, sent straight
# to each instance after the second the instances trust their last reading, is sent
# to the login page.
logout_check() {
  local jar=$run/logout.cookies
  login "$jar" >/dev/null
  cp "$jar" "$jar.before"
  local before="" after=""
  for n in 1 2; do before+="app$n $(direct "$jar.before" "$n" /teachers) "; done
  through_lb curl -s -o /dev/null -b "$jar" -c "$jar" -m 10 -X POST "http://$lb/logout"
  sleep 1.5
  for n in 1 2; do after+="app$n $(direct "$jar.before" "$n" /teachers) "; done
  echo "logout through nginx: the old cookie got ${before}before, ${after}after (307: to the login)"
}

direct() { # direct JAR N PATH: the status of a page straight from instance N
  # The jar's cookies are nginx's address's; sent by hand to the instance.
  local cookie
  cookie=$(awk '$6 == "login-session" { print $6 "=" $7 }' "$1")
  through_lb curl -s -o /dev/null -w '%{http_code}' -H "Cookie: $cookie" -m 10 \
    "http://${address[zc-app$2]}:3000$3"
}

# ---- data -----------------------------------------------------------------------------

post() { # post PATH FIELD=VALUE...: a form through nginx, with the session; the status
  local path=$1 args=()
  shift
  for field in "$@"; do args+=(--data-urlencode "$field"); done
  through_lb curl -s -o /dev/null -w '%{http_code}' -b "$cookie_jar" -m 10 "${args[@]}" \
    "http://$lb$path"
}

ids() { sql 1 "SELECT id FROM \`$database\`.\`$1\` WHERE deleted_at IS NULL ORDER BY id"; }

# A small school made through the pages, so that every derived field is as zeltra
# makes it: SEED_TEACHERS teachers, 20 classes, 15 subjects, two activities a teacher.
seed() {
  local teachers=${SEED_TEACHERS:-60} failed=0 code
  for i in $(seq 1 "$teachers"); do
    code=$(post /teachers/add "Name=Name$i" "Surname=Surname$i" "Hours=18")
    [[ $code == 303 ]] || failed=$((failed + 1))
  done
  for i in $(seq 1 20); do
    code=$(post /classes/add "Name=Class $i")
    [[ $code == 303 ]] || failed=$((failed + 1))
  done
  for i in $(seq 1 15); do
    code=$(post /subjects/add "Name=Subject $i")
    [[ $code == 303 ]] || failed=$((failed + 1))
  done
  local -a teacher_ids class_ids subject_ids
  mapfile -t teacher_ids < <(ids teachers)
  mapfile -t class_ids < <(ids classes)
  mapfile -t subject_ids < <(ids subjects)
  local k=0
  for t in "${teacher_ids[@]}"; do
    for _ in 1 2; do
      code=$(post /activities/add "class_id=${class_ids[k % ${#class_ids[@]}]}" \
        "subject_id=${subject_ids[k % ${#subject_ids[@]}]}" "teacher_id=$t" "Hours=$((k % 4 + 1))")
      [[ $code == 303 ]] || failed=$((failed + 1))
      k=$((k + 1))
    done
  done
  echo "seeded through nginx: ${#teacher_ids[@]} teachers, ${#class_ids[@]} classes," \
    "${#subject_ids[@]} subjects, $k activities; $failed forms not answered with a redirect"
}

# ---- load -----------------------------------------------------------------------------

# The mixed client of bench/load: logins, list pages, saves of activities and teachers.
load_client=$root/$build/bench/load/load_client
run_load() { # run_load LABEL: the mixed workload through nginx, its figures in load-LABEL.txt
  local from
  from=$(log_lines)
  through_lb "$load_client" --connections "$connections" --duration "$seconds" \
    --window 5 --tag "$1" --json "$run/load-$1.json" --saves "$run/saves-$1.txt" "$lb" \
    >"$run/load-$1.txt" 2>&1 || echo "(the client exited with $?)" >>"$run/load-$1.txt"
  {
    echo "-- $1: $connections connections for $seconds s through nginx"
    cat "$run/load-$1.txt"
    echo "answers by instance (count, instance(s), status, method):"
    answers_since "$from"
  } >"$run/report-$1.txt"
}

# Each record saved holds, on every node, its last save answered with a redirect (or
# one tried after it that got no answer).
check_saves() {
  for n in 1 2 3; do
    {
      sql "$n" "SELECT 'teacher', id, telephone_number FROM \`$database\`.teachers"
      sql "$n" "SELECT 'activity', id, CONCAT(class_id, ':', subject_id, ':', teacher_id, ':',
        hours) FROM \`$database\`.activities"
    } | tr '\t' ' ' >"$run/held-db$n"
    echo "db$n: $(awk 'FNR == NR { held[$1 " " $2] = $3; next }
      { key = $1 " " $2; want[key] = $0 }
      END {
        for (key in want) {
          n = split(want[key], values, " "); ok = 0
          for (i = 3; i <= n; i++) if (values[i] == held[key]) ok = 1
          checked++; if (!ok) lost++
        }
        printf "%d records saved, %d hold their last save answered, %d lost", checked,
          checked - lost, lost
      }' "$run/held-db$n" <(cat "$@" | awk '{ last[$1 " " $2] = $0 } END { for (k in last) print last[k] }'))"
  done
}

scenario_up() {
  run_load up
  cat "$run/report-up.txt"
  check_saves "$run/saves-up.txt"
}

# The answers nginx logged between two instants (date +%s.%N), per instance and status.
answers_between() {
  awk -F'|' -v from="$1" -v to="$2" '$1 >= from && $1 < to { n[$2 " " $4 " " $5]++ }
    END { for (k in n) print "  " n[k], k }' "$run/nginx/access.log" | sort -k2
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

scenario_galera_kill() {
  local app1=${pid[app1]} app2=${pid[app2]} began killed started synced position
  began=$(now)
  run_load galera-kill &
  local load=$!
  sleep 20
  kill -KILL "${pid[db1]}"
  killed=$(now)
  sleep 20
  position=$(recovered_position 1)
  [[ $position == *:-1 ]] && position="" # no position kept: a full transfer then
  started=$(now)
  if [[ -n $position ]]; then start_node 1 "--wsrep-start-position=$position"; else start_node 1; fi
  wait_until 120 "db1 rejoined" node_synced 1 || true
  synced=$(now)
  wait "$load" || true
  cat "$run/report-galera-kill.txt"
  echo "db1 killed at $(since "$began" "$killed") s, started again at $(since "$began" "$started") s" \
    "(from ${position:-no recovered position}), in step again at $(since "$began" "$synced") s"
  echo "answers while db1 was down (count, instance, status, method):"
  answers_between "$killed" "$synced"
  if kill -0 "$app1" 2>/dev/null && kill -0 "$app2" 2>/dev/null; then
    echo "both zeltra instances ran throughout (no restart)"
  else
    echo "A ZELTRA INSTANCE ENDED"
  fi
  compare_nodes
  check_saves "$run/saves-galera-kill.txt"
}

# What nginx sent instance N between two instants: the requests, those that failed
# there and were passed on to the other, and those answered with a server error.
sent_to() { # sent_to N FROM TO
  awk -F'|' -v at="${address[zc-app$1]}:3000" -v from="$2" -v to="$3" '
    $1 >= from && $1 < to && index($2, at) {
      sent++
      if (index($2, ",")) passed++
      if ($4 >= 500) failed++
    }
    END { printf "%d requests, %d failed there and passed on, %d answered with an error",
      sent, passed, failed }' "$run/nginx/access.log"
}

# "T s after WHAT", or "never" when there is no time T.
after() { # after FROM T WHAT
  if [[ -n $2 ]]; then echo "$(since "$1" "$2") s after $3"; else echo "never"; fi
}

# When the health check first marked instance N down (or up) after an instant.
marked() { # marked N down|up FROM
  awk -v at="${address[zc-app$1]}:3000" -v what="$2" -v from="$3" '
    $1 >= from && $3 == at && $4 == what { print $1; exit }' "$run/nginx/health-check.log"
}

scenario_zeltra_kill() {
  local jar=$run/browser.cookies began killed codes=""
  echo "a browser logs in through nginx: $(login "$jar")"
  began=$(now)
  run_load zeltra-kill &
  local load=$!
  sleep 20
  kill -KILL "${pid[app1]}"
  killed=$(now)
  sleep 1
  for _ in 1 2 3 4; do codes+="$(page "$jar" /teachers) "; done
  wait "$load" || true
  cat "$run/report-zeltra-kill.txt"
  echo "app1 killed at $(since "$began" "$killed") s; answers after (count, instance, status, method):"
  answers_between "$killed" "$(now)"
  echo "the browser's session after the kill: /teachers answered $codes(200: no new login)"
  local down
  down=$(marked 1 down "$killed")
  echo "the health check marked app1 down $(after "$killed" "$down" "the kill")"
  echo "nginx sent app1 after the kill: $(sent_to 1 "$killed" "${down:-$(now)}") before it" \
    "was marked down, $(sent_to 1 "${down:-$(now)}" "$(now)") after"
  check_saves "$run/saves-zeltra-kill.txt"
  start_instance 1
  wait_until 60 app1 instance_up 1
}

# A stop as systemd does it: SIGTERM, the instance fails its health check at once and
# serves on for its drain time, so nginx takes it out before it refuses anything.
scenario_zeltra_stop() {
  local began stopped ended started down up
  began=$(now)
  run_load zeltra-stop &
  local load=$!
  sleep 20
  kill -TERM "${pid[app1]}"
  stopped=$(now)
  wait_until 30 "app1 ended" bash -c "! kill -0 ${pid[app1]}" || true
  ended=$(now)
  local rest=$((20 - (${ended%.*} - ${stopped%.*})))
  [[ $rest -le 0 ]] || sleep "$rest"
  start_instance 1
  started=$(now)
  wait_until 60 app1 instance_up 1 || true
  wait "$load" || true
  cat "$run/report-zeltra-stop.txt"
  down=$(marked 1 down "$stopped")
  up=$(marked 1 up "$started")
  echo "app1 stopped at $(since "$began" "$stopped") s, ended at $(since "$began" "$ended") s," \
    "started again at $(since "$began" "$started") s"
  echo "the health check marked app1 down $(after "$stopped" "$down" "the stop")," \
    "up $(after "$started" "$up" "the start")"
  echo "nginx sent app1 from the stop to its mark: $(sent_to 1 "$stopped" "${down:-$ended}")"
  echo "nginx sent app1 from the mark to the start: $(sent_to 1 "${down:-$ended}" "$started")"
  echo "nginx sent app1 after the start: $(sent_to 1 "$started" "$(now)")"
  echo "answers from the stop to the start (count, instance(s), status, method):"
  answers_between "$stopped" "$started"
  check_saves "$run/saves-zeltra-stop.txt"
}

# ---- main -----------------------------------------------------------------------------

trap teardown EXIT
trap 'exit 130' INT TERM

install_packages
build_binary
run=$(mktemp -d /tmp/zeltra-cluster.XXXXXX)
chmod 755 "$run"
random_secret() { openssl rand -hex 24; }
export ZELTRA_DB_PASSWORD ZELTRA_ADMIN_PASSWORD ZELTRA_SIGNING_KEY ZELTRA_SESSION_KEY
ZELTRA_DB_PASSWORD=$(random_secret)
ZELTRA_ADMIN_PASSWORD=$(random_secret)
# Both instances share the keys: a cookie or token of one is good at the other.
ZELTRA_SIGNING_KEY=$(random_secret)
ZELTRA_SESSION_KEY=$(random_secret)

make_network
start_cluster
# Both instances at once: their migrations race on a fresh database.
start_instance 1
start_instance 2
wait_until 60 app1 instance_up 1
wait_until 60 app2 instance_up 2
start_health_check
start_nginx
wait_until 20 nginx through_lb curl -s -o /dev/null -m 2 "http://$lb/login"
cookie_jar=$run/session.cookies
echo "login through nginx: $(login "$cookie_jar")"
seed
balance_check
logout_check

for scenario in "${scenarios[@]}"; do
  case $scenario in
    up) scenario_up ;;
    galera-kill) scenario_galera_kill ;;
    zeltra-kill) scenario_zeltra_kill ;;
    zeltra-stop) scenario_zeltra_stop ;;
    *) echo "unknown scenario $scenario (up, galera-kill, zeltra-kill, zeltra-stop)" >&2 ;;
  esac
done
