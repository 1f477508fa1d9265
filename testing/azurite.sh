#!/usr/bin/env bash
# A throwaway Azurite blob service for tests, loopback only, from the npm packages pinned in
# testing/azurite/ (installed there by `npm ci`, see scripts/install-deps.sh):
#
#   azurite.sh start DIR   starts the blob service on a free loopback port with its data in DIR,
#                          waits until it listens; prints key=value lines
#   azurite.sh stop  DIR   stops the service started in DIR (by its pid)
#
# Telemetry is always off (--disableTelemetry). With ZVK_WATCH_PID set at start, a watcher
# stops the service once that process has ended. ZVK_AZURITE_MODULES overrides the folder
# that holds node_modules/.
#
# Output of start: blob_port=, pid=, modules= (the node_modules folder, where tests find
# @azure/storage-blob), dir=. Exit status 0 on success; otherwise the log's tail goes to stderr.
set -euo pipefail

die() { echo "azurite.sh: $*" >&2; exit 1; }

ACTION=${1:-}
DIR=${2:-}
[ -n "$ACTION" ] && [ -n "$DIR" ] || die "usage: $0 start|stop DIR"
if [ "$ACTION" = start ]; then mkdir -p "$DIR"; fi
[ -d "$DIR" ] || { [ "$ACTION" = stop ] && exit 0; die "no folder $DIR"; }
DIR=$(cd "$DIR" && pwd)
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
MODULES=${ZVK_AZURITE_MODULES:-"$(cd "$(dirname "$0")" && pwd)/azurite/node_modules"}
PID_FILE="$DIR/azurite.pid"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# True when the blob service on the port is this Azurite: a port picked free
# can be taken by another test's server before Azurite binds it (Azurite then
# exits with EADDRINUSE), and that server would accept the connection too.
answering() {
  curl -s -m 2 -D - -o /dev/null "http://127.0.0.1:$1/devstoreaccount1?comp=list" 2>/dev/null |
    grep -qi '^Server: Azurite'
}
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
  [ "$state" != "Z" ]
}
pid_of() { [ -s "$1" ] && tr -d ' \n' <"$1" || true; }

stop_service() {
  local pid
  pid=$(pid_of "$PID_FILE")
  [ -n "$pid" ] || return 0
  if alive "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.05; done
    alive "$pid" && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$PID_FILE"
  return 0
}

start_service() {
  command -v node >/dev/null 2>&1 || die "node not found (install nodejs npm)"
  local main="$MODULES/azurite/dist/src/blob/main.js"
  [ -f "$main" ] || die "azurite is not installed in $MODULES (run npm ci in testing/azurite)"
  local running
  running=$(pid_of "$PID_FILE")
  if [ -n "$running" ] && alive "$running"; then die "azurite already runs in $DIR"; fi
  mkdir -p "$DIR/data"
  local attempt ok=0
  for attempt in 1 2 3 4 5; do
    BLOB_PORT=$(free_port)
    : >"$DIR/azurite.log"
    setsid node "$main" --blobHost 127.0.0.1 --blobPort "$BLOB_PORT" --location "$DIR/data" \
      --disableTelemetry --silent </dev/null >>"$DIR/azurite.log" 2>&1 &
    echo $! >"$PID_FILE"
    local pid=$! until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
      if listening "$BLOB_PORT" && alive "$pid" && answering "$BLOB_PORT"; then ok=1; break; fi
      alive "$pid" || break
      sleep 0.1
    done
    [ "$ok" = 1 ] && break
    stop_service
    grep -q "EADDRINUSE" "$DIR/azurite.log" && [ "$attempt" -lt 5 ] && continue
    tail -n 20 "$DIR/azurite.log" >&2 || true
    die "azurite did not come up"
  done
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  echo "blob_port=$BLOB_PORT"
  echo "pid=$(pid_of "$PID_FILE")"
  echo "modules=$MODULES"
  echo "dir=$DIR"
}

case "$ACTION" in
start) start_service;;
stop) stop_service;;
*) die "usage: $0 start|stop DIR";;
esac
