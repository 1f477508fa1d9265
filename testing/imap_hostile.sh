#!/usr/bin/env bash
# Starts or stops the hostile IMAP server of the IMAP transport tests (imap_hostile.py).
#   imap_hostile.sh start DIR   starts imap_hostile.py on a free loopback port, prints pid=, port=.
#   imap_hostile.sh stop DIR    stops it by the pid kept in DIR.
# With ZVK_WATCH_PID set, the server is stopped once that process has ended.
set -euo pipefail
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
HERE="$(dirname "$SELF")"
cmd="$1"; DIR="$2"
case "$cmd" in
start)
  mkdir -p "$DIR"
  python3 "$HERE/imap_hostile.py" "$DIR" > "$DIR/port" 2> "$DIR/peer.log" &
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
  echo "pid=$(cat "$DIR/pid")"
  cat "$DIR/port"
  ;;
stop)
  if [ -f "$DIR/pid" ]; then kill "$(cat "$DIR/pid")" 2>/dev/null || true; rm -f "$DIR/pid"; fi
  ;;
esac
