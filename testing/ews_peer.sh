#!/usr/bin/env bash
# Starts or stops the loopback EWS stand-in of the EWS tests (ews_peer.py).
#   ews_peer.sh start DIR   makes a CA and a server certificate for 127.0.0.1/localhost
#                           in DIR, starts ews_peer.py over TLS, prints ca=, pid=, port=.
#   ews_peer.sh stop DIR    stops the stand-in by the pid kept in DIR.
# With ZVK_WATCH_PID set, the stand-in is stopped once that process has ended.
set -euo pipefail
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
HERE="$(dirname "$SELF")"
cmd="$1"; DIR="$2"
case "$cmd" in
start)
  mkdir -p "$DIR"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zvk EWS test CA" \
    -keyout "$DIR/ca.key" -out "$DIR/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$DIR/server.key" -out "$DIR/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$DIR/ext.cnf"
  openssl x509 -req -in "$DIR/server.csr" -CA "$DIR/ca.pem" -CAkey "$DIR/ca.key" \
    -CAcreateserial -days 2 -extfile "$DIR/ext.cnf" -out "$DIR/server.pem" >/dev/null 2>&1
  python3 "$HERE/ews_peer.py" "$DIR" > "$DIR/port" 2> "$DIR/peer.log" &
  echo $! > "$DIR/pid"
  until=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$until" ]; do
    [ -s "$DIR/port" ] && break
    sleep 0.05
  done
  if [ ! -s "$DIR/port" ]; then cat "$DIR/peer.log" >&2; exit 1; fi
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  echo "ca=$DIR/ca.pem"
  echo "pid=$(cat "$DIR/pid")"
  cat "$DIR/port"
  ;;
stop)
  if [ -f "$DIR/pid" ]; then kill "$(cat "$DIR/pid")" 2>/dev/null || true; rm -f "$DIR/pid"; fi
  ;;
esac
