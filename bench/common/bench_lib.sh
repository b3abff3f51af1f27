# Helpers shared by the loopback benchmarks (bench/run.sh, bench/installer.sh), sourced by them.
# They use the caller's globals: bench_name (for messages), tmp (the private temporary directory),
# rate_proxy (the program), tool_timeout (seconds), and set nginx_pid/nginx_port,
# proxy_pid/proxy_port and conns.
# shellcheck shell=bash disable=SC2154,SC2034

stop_pid() {  # pid: TERM, then KILL if it has not gone after two seconds
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}


port_in_use() {  # port: whether anything answers on one of the three addresses
  local a
  for a in 1 2 3; do
    (exec 3<>"/dev/tcp/127.0.0.$a/$1") 2>/dev/null && return 0
  done
  return 1
}

wait_until_serving() {  # pid url: true once the url answers, false if pid ends first (5 s at most)
  local i
  for i in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 1
    curl -q -s -o /dev/null --max-time 1 "$2" && return 0
    sleep 0.1
  done
  return 1
}

write_nginx_conf() {  # port
  local dir=$tmp/nginx user_line=""
  mkdir -p "$dir"
  # As root the workers would otherwise run as nobody, who cannot read the private temp dir.
  [ "$(id -u)" = 0 ] && user_line="user $(id -un) $(id -gn);"
  cat >"$dir/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/client_body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 60s;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$1;
    listen 127.0.0.2:$1;
    listen 127.0.0.3:$1;
    root $tmp/www;
  }
}
EOF
}

start_nginx() {  # [file]: serving once this file under $tmp/www answers (default file.bin)
  local port probe=${1:-file.bin}
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    write_nginx_conf "$port"
    nginx -p "$tmp/nginx" -e "$tmp/nginx/error.log" -c "$tmp/nginx/nginx.conf" &
    nginx_pid=$!
    if wait_until_serving "$nginx_pid" "http://127.0.0.3:$port/$probe"; then
      nginx_port=$port
      return 0
    fi
    stop_pid "$nginx_pid"
    nginx_pid=""
  done
  echo "$bench_name: nginx did not start; see its log:" >&2
  cat "$tmp/nginx/error.log" >&2 || true
  exit 1
}

# Each tool run gets a proxy of its own, so that its counters (connections per address, the most
# open at one time) are that run's alone.
start_proxy() {  # rate delay_ms: sets proxy_port
  local port i
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    : >"$tmp/proxy.out"
    : >"$tmp/proxy.run.log"
    "$rate_proxy" --rate "$1" --delay-ms "$2" --max-seconds $((tool_timeout + 60)) \
      --listen "127.0.0.1:$port=127.0.0.1:$nginx_port" \
      --listen "127.0.0.2:$port=127.0.0.2:$nginx_port" \
      --listen "127.0.0.3:$port=127.0.0.3:$nginx_port" >"$tmp/proxy.out" 2>"$tmp/proxy.run.log" &
    proxy_pid=$!
    for i in $(seq 50); do
      grep -q ready "$tmp/proxy.out" && { proxy_port=$port; return 0; }
      kill -0 "$proxy_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_pid "$proxy_pid"
    proxy_pid=""
  done
  echo "$bench_name: rate_proxy did not start:" >&2
  cat "$tmp/proxy.run.log" >&2 || true
  exit 1
}

# Stops the proxy; sets `conns` to "total/most-at-a-time" per address, as "3/1 3/1 3/1".
stop_proxy() {
  stop_pid "$proxy_pid"
  proxy_pid=""
  cat "$tmp/proxy.run.log" >>"$tmp/proxy.log"
  conns=$(awk '/connections, at most/ { for (i = 1; i <= NF; i++) if ($i == "connections,") t = $(i - 1);
                                        for (i = 1; i <= NF; i++) if ($i == "most") m = $(i + 1);
                                        printf "%s%s/%s", sep, t, m; sep = " " }' "$tmp/proxy.run.log")
  [ -n "$conns" ] || conns="-"
}


# The median of the numbers given (the lower middle one for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

