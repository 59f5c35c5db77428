# The bench build's real server for a bench script, sourced after it sets
# `server_bin`, `port`, `user` and `work` (where the server's log goes).
# start_server starts it on the database as it is now, with a new admin `password`
# and the NAME=VALUE pairs of the array `server_env` (if set) in its environment, and
# logs in to it (`cookie`, `server_pid`); stop_server stops it.

start_server() {
  password=$(head -c 18 /dev/urandom | base64)
  env ${server_env[@]+"${server_env[@]}"} \
    ZELTRA_ADMIN_PASSWORD=$password ZELTRA_SIGNING_KEY=$(head -c 24 /dev/urandom | base64) \
    ZELTRA_SESSION_KEY=$(head -c 24 /dev/urandom | base64) \
    "$server_bin" >/dev/null 2>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/login" && break
    sleep 0.1
  done

  cookie=$(curl -s -o /dev/null -c - --data-urlencode "username=$user" \
    --data-urlencode "password=$password" "http://127.0.0.1:$port/login" |
    awk '$6 == "login-session" { print $6 "=" $7 }')
  [[ -n $cookie ]] || { echo "login failed" >&2; cat "$work/server.log" >&2; exit 1; }
}

stop_server() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
