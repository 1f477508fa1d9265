#!/usr/bin/env bash
# Starts or stops the loopback Gmail stand-in of the Gmail service tests.
#   gmail_standin.sh start DIR   makes a CA, a server certificate for 127.0.0.1/localhost,
#                                one for other.example only and one from a CA nobody
#                                trusts, starts gmail_standin.py and prints ca=, pid=,
#                                port=, wrong_host_port=, untrusted_port=
#   gmail_standin.sh stop DIR    stops it by the pid kept in DIR.
# With ZVK_WATCH_PID set, the stand-in is stopped once that process has ended.
# ZVK_STANDIN_SERVER names another server script of this folder to start
# (graph_standin.sh uses it for the Graph stand-in).
set -euo pipefail
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
HERE="$(dirname "$SELF")"
cmd="$1"; DIR="$2"

# cert NAME CA SAN: a key and a certificate signed by CA (ca or rogue).
cert() {
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$3" \
    -keyout "$DIR/$1.key" -out "$DIR/$1.csr" >/dev/null 2>&1
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$4" > "$DIR/$1.cnf"
  openssl x509 -req -in "$DIR/$1.csr" -CA "$DIR/$2.pem" -CAkey "$DIR/$2.key" \
    -CAcreateserial -days 2 -extfile "$DIR/$1.cnf" -out "$DIR/$1.pem" >/dev/null 2>&1
}

case "$cmd" in
start)
  mkdir -p "$DIR"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zvk gmail test CA" \
    -keyout "$DIR/ca.key" -out "$DIR/ca.pem" >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=zvk rogue CA" \
    -keyout "$DIR/rogue_ca.key" -out "$DIR/rogue_ca.pem" >/dev/null 2>&1
  cert server ca localhost "DNS:localhost,IP:127.0.0.1"
  cert other ca other.example "DNS:other.example"
  cert rogue rogue_ca localhost "DNS:localhost,IP:127.0.0.1"
  : > "$DIR/requests.log"
  python3 "$HERE/${ZVK_STANDIN_SERVER:-gmail_standin.py}" "$DIR" > "$DIR/ports" 2> "$DIR/standin.log" &
  echo $! > "$DIR/pid"
  for _ in $(seq 100); do
    [ "$(wc -l < "$DIR/ports")" -ge 3 ] && break
    sleep 0.05
  done
  if [ "$(wc -l < "$DIR/ports")" -lt 3 ]; then cat "$DIR/standin.log" >&2; exit 1; fi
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
