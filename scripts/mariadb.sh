# Starting and stopping a MariaDB server of our own, with its data in one directory.
# Sourced by ./zeltra; every function takes the data directory first.
#
# The server listens on 127.0.0.1 at the given port and on a socket inside the data
# directory, reads no option file of the machine (--no-defaults) and runs as the
# invoking user, so it works for root and for an ordinary user alike. Its character set
# is utf8mb4 with the Unicode collation, so that any name can be stored (see
# docs/deployment.md for the same on a production server).

mariadb_socket() { echo "$1/mariadb.sock"; }

mariadb_port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# mariadb_init DIR PASSWORD DATABASE: a fresh data directory whose root user (over
# the socket and over TCP from 127.0.0.1) has PASSWORD, with DATABASE created.
mariadb_init() {
  local dir=$1 password=$2 database=$3
  # Temporary files stay in the directory too: servers side by side must not share /tmp.
  mkdir -p "$dir/tmp"
  mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$(id -un)" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 || {
    cat "$dir/install.log" >&2
    return 1
  }
}

# mariadb_start DIR PORT [extra server options...]: starts the server in the
# background and waits until it answers.
mariadb_start() {
  local dir=$1 port=$2
  shift 2
  mkdir -p "$dir/tmp"
  mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$(mariadb_socket "$dir")" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mariadb.pid" \
    --log-error="$dir/error.log" --user="$(id -un)" --skip-log-bin \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci "$@" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/server.pid"
  local tries=0
  until mariadb-admin --no-defaults --socket="$(mariadb_socket "$dir")" -uroot \
    --connect-timeout=1 ping >/dev/null 2>&1; do
    tries=$((tries + 1))
    if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || [[ $tries -gt 120 ]]; then
      echo "MariaDB did not start; its log follows." >&2
      tail -n 30 "$dir/error.log" >&2 || true
      return 1
    fi
    sleep 0.25
  done
}

# mariadb_secure DIR PASSWORD DATABASE: sets the root password and creates the
# database. The password goes through standard input, never the command line.
mariadb_secure() {
  local dir=$1 password=$2 database=$3
  mariadb --no-defaults --socket="$(mariadb_socket "$dir")" -uroot <<SQL
ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
SQL
}

# mariadb_stop DIR: stops the server started by mariadb_start and waits for it.
mariadb_stop() {
  local dir=$1 pid
  [[ -f "$dir/server.pid" ]] || return 0
  pid=$(cat "$dir/server.pid")
  rm -f "$dir/server.pid"
  kill -TERM "$pid" 2>/dev/null || return 0
  local tries=0
  while kill -0 "$pid" 2>/dev/null && [[ $tries -lt 240 ]]; do
    sleep 0.25
    tries=$((tries + 1))
  done
  kill -KILL "$pid" 2>/dev/null || true
}
