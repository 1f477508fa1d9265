#!/usr/bin/env bash
# Starts or stops the loopback Azure Files stand-in (azure_files_standin.py):
#   azure_files_standin.sh start DIR   starts it for the emulator's development account on a
#                                      free loopback port, waits until it listens; prints
#                                      port=, pid=, account=, dir=
#   azure_files_standin.sh stop DIR    stops the stand-in started in DIR (by its pid)
# With ZVK_WATCH_PID set at start, a watcher stops it once that process has ended.
set -euo pipefail

die() { echo "azure_files_standin.sh: $*" >&2; exit 1; }

ACTION=${1:-}
DIR=${2:-}
[ -n "$ACTION" ] && [ -n "$DIR" ] || die "usage: $0 start|stop DIR"
if [ "$ACTION" = start ]; then mkdir -p "$DIR"; fi
[ -d "$DIR" ] || { [ "$ACTION" = stop ] && exit 0; die "no folder $DIR"; }
DIR=$(cd "$DIR" && pwd)
HERE="$(cd "$(dirname "$0")" && pwd)"
SELF="$HERE/$(basename "$0")"
PID_FILE="$DIR/standin.pid"
ACCOUNT=devstoreaccount1
KEY="Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw=="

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
  local running
  running=$(pid_of "$PID_FILE")
  if [ -n "$running" ] && alive "$running"; then die "the stand-in already runs in $DIR"; fi
  rm -f "$DIR/port"
  : >"$DIR/requests.log"
  setsid python3 "$HERE/azure_files_standin.py" "$DIR" "$ACCOUNT" "$KEY" </dev/null \
    >"$DIR/standin.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$PID_FILE"
  local until=$((SECONDS + 30))
  while [ ! -s "$DIR/port" ]; do
    if ! alive "$pid" || [ "$SECONDS" -ge "$until" ]; then
      tail -n 20 "$DIR/standin.log" >&2 || true
      stop_service
      die "the stand-in did not come up"
    fi
    sleep 0.05
  done
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  echo "port=$(cat "$DIR/port")"
  echo "pid=$pid"
  echo "account=$ACCOUNT"
  echo "dir=$DIR"
}

case "$ACTION" in
start) start_service;;
stop) stop_service;;
*) die "usage: $0 start|stop DIR";;
esac
