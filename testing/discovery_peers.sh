#!/usr/bin/env bash
# Starts or stops the loopback HTTPS peer of the mail-server discovery tests.
#   discovery_peers.sh start DIR NAMES   makes a CA and one server certificate for the
#                                        comma-separated host NAMES in DIR, starts
#                                        discovery_peers.py, prints ca=, pid=, port=.
#   discovery_peers.sh stop DIR          stops the peer by the pid kept in DIR.
# The peer answers from files that the test writes: DIR/routes/HOST.METHOD holds
# "STATUS DELAY_MS" on its first line and the body after it; without a file the
# answer is 404. Every request is appended to DIR/requests.log as
# "HOST METHOD PATH USER" (USER from basic authentication, "-" without).
# With ZVK_WATCH_PID set, the peer is stopped once that process has ended.
set -euo pipefail
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
HERE="$(dirname "$SELF")"
cmd="$1"; DIR="$2"

case "$cmd" in
start)
  NAMES="$3"
  mkdir -p "$DIR/routes"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zvk discovery test CA" \
    -keyout "$DIR/ca.key" -out "$DIR/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=${NAMES%%,*}" \
    -keyout "$DIR/server.key" -out "$DIR/server.csr" >/dev/null 2>&1
  san=$(sed 's/\([^,]*\)/DNS:\1/g' <<<"$NAMES")
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$san" > "$DIR/ext.cnf"
  openssl x509 -req -in "$DIR/server.csr" -CA "$DIR/ca.pem" -CAkey "$DIR/ca.key" \
    -CAcreateserial -days 2 -extfile "$DIR/ext.cnf" -out "$DIR/server.pem" >/dev/null 2>&1
  python3 "$HERE/discovery_peers.py" "$DIR" > "$DIR/ports" 2> "$DIR/peer.log" &
  echo $! > "$DIR/pid"
  for _ in $(seq 100); do
    [ -s "$DIR/ports" ] && break
    sleep 0.05
  done
  if [ ! -s "$DIR/ports" ]; then cat "$DIR/peer.log" >&2; exit 1; fi
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  echo "ca=$DIR/ca.pem"
  echo "pid=$(cat "$DIR/pid")"
  cat "$DIR/ports"
  ;;
stop)
  if [ -f "$DIR/pid" ]; then kill "$(cat "$DIR/pid")" 2>/dev/null || true; rm -f "$DIR/pid"; fi
  ;;
esac
