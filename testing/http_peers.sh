#!/usr/bin/env bash
# Starts or stops the loopback HTTP peers of the HTTP client tests.
#   http_peers.sh start DIR   makes a CA and a server certificate for 127.0.0.1/localhost
#                             in DIR, starts http_peers.py, prints ca=, pid=, plain_port=,
#                             tls_port= (the NTLM stub answers under /ntlm on both); when
#                             nginx is installed, also starts it and prints h2_port= (TLS,
#                             HTTP/2 by ALPN; /protocol answers "$server_protocol
#                             $ssl_alpn_protocol", every other path is passed on to the
#                             plain python server).
#   http_peers.sh stop DIR    stops the peers by the pids kept in DIR.
# With ZVK_WATCH_PID set, the peers are stopped once that process has ended.
set -euo pipefail
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
HERE="$(dirname "$SELF")"
cmd="$1"; DIR="$2"

# nginx with a configuration of its own under DIR/nginx (-p prefix; pid file,
# logs and temporary folders there; nothing needs root), TLS with the test
# certificate on a free loopback port. Prints "h2_port=N"; fails when nginx is
# not installed or does not start (its messages are in DIR/nginx/start.log).
start_nginx() {
  local upstream="$1" nginx port n
  nginx=$(command -v nginx || true)
  if [ -z "$nginx" ] && [ -x /usr/sbin/nginx ]; then nginx=/usr/sbin/nginx; fi
  [ -n "$nginx" ] || return 1
  local dir="$DIR/nginx"
  mkdir -p "$dir"
  for _ in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > "$dir/nginx.conf" <<EOF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  client_body_buffer_size 1m;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port ssl http2;
    ssl_certificate $DIR/server.pem;
    ssl_certificate_key $DIR/server.key;
    location = /protocol {
      default_type text/plain;
      return 200 "\$server_protocol \$ssl_alpn_protocol";
    }
    location / {
      proxy_pass http://127.0.0.1:$upstream;
      proxy_http_version 1.1;
      proxy_buffering off;
    }
  }
}
EOF
    # The command returns once the daemon holds the port; the pid file follows.
    if "$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" 2>>"$dir/start.log"; then
      for n in $(seq 1000); do
        if [ -s "$dir/nginx.pid" ]; then echo "h2_port=$port"; return 0; fi
        sleep 0.01
      done
    fi
  done
  return 1
}

case "$cmd" in
start)
  mkdir -p "$DIR"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zvk test CA" \
    -keyout "$DIR/ca.key" -out "$DIR/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$DIR/server.key" -out "$DIR/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$DIR/ext.cnf"
  openssl x509 -req -in "$DIR/server.csr" -CA "$DIR/ca.pem" -CAkey "$DIR/ca.key" \
    -CAcreateserial -days 2 -extfile "$DIR/ext.cnf" -out "$DIR/server.pem" >/dev/null 2>&1
  python3 "$HERE/http_peers.py" "$DIR" > "$DIR/ports" 2> "$DIR/peer.log" &
  echo $! > "$DIR/pid"
  # Up to 30 s: many test processes may start their peers at once.
  until=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$until" ]; do
    [ "$(wc -l < "$DIR/ports")" -ge 2 ] && break
    sleep 0.05
  done
  if [ "$(wc -l < "$DIR/ports")" -lt 2 ]; then cat "$DIR/peer.log" >&2; exit 1; fi
  ports=$(cat "$DIR/ports")
  h2=$(start_nginx "$(sed -n 's/^plain_port=//p' <<<"$ports")" || true)
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  echo "ca=$DIR/ca.pem"
  echo "pid=$(cat "$DIR/pid")"
  echo "$ports"
  if [ -n "$h2" ]; then echo "$h2"; fi
  ;;
stop)
  if [ -f "$DIR/pid" ]; then kill "$(cat "$DIR/pid")" 2>/dev/null || true; rm -f "$DIR/pid"; fi
  if [ -f "$DIR/nginx/nginx.pid" ]; then
    # nginx removes its pid file itself as it exits.
    kill "$(cat "$DIR/nginx/nginx.pid")" 2>/dev/null || true
  fi
  ;;
esac
