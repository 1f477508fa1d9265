#!/usr/bin/env bash
# A throwaway MariaDB server for tests: its own data folder, loopback only.
#
#   mariadb_server.sh start   DIR [PORT]   install (first time), start, wait, create the
#                                          test database and user; prints key=value lines
#   mariadb_server.sh stop    DIR          stops the server started in DIR (by its pid)
#   mariadb_server.sh restart DIR          stop, then start again on the same port
#   mariadb_server.sh sql     DIR TEXT     runs TEXT as the administrator over the socket
#
# With the environment variable ZVK_WATCH_PID set at start, a watcher stops the server once
# that process has ended (for tests: a crashed test leaves no server behind).
#
# Everything lives in DIR: data/, the socket mysqld.sock, the pid file, the error log and a
# TLS certificate made at the first start (tls/ca.pem signs tls/server.pem for 127.0.0.1 and
# localhost), so TLS is offered by the server (ZVK_MARIADB_TLS=0 at start: no TLS). The server listens on 127.0.0.1:PORT only; with
# no PORT a free one is chosen. The test account is 'tester' with the password in DIR/password
# (random, made at the first start), allowed on the database "testdb" from 127.0.0.1 and
# localhost (the socket). The administrator is the OS user running the script, over the socket.
#
# Output of start/restart (one per line): port=, socket=, pid=, database=, user=, password=,
# ca=, dir=. Exit status 0 on success; otherwise the error log's tail goes to stderr.
set -euo pipefail

die() { echo "mariadb_server.sh: $*" >&2; exit 1; }

command -v mariadbd >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin"
for tool in mariadb-install-db mariadbd mariadb mariadb-admin; do
  command -v "$tool" >/dev/null 2>&1 || die "$tool not found (install mariadb-server mariadb-client)"
done

ACTION=${1:-}
DIR=${2:-}
[ -n "$ACTION" ] && [ -n "$DIR" ] || die "usage: $0 start|stop|restart|sql DIR [PORT|TEXT]"
if [ "$ACTION" = start ]; then mkdir -p "$DIR"; fi
[ -d "$DIR" ] || { [ "$ACTION" = stop ] && exit 0; die "no folder $DIR"; }
DIR=$(cd "$DIR" && pwd)
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
SOCK="$DIR/mysqld.sock"
PIDFILE="$DIR/mysqld.pid"

if [ "$(id -u)" -eq 0 ]; then ADMIN=root; else ADMIN=$(id -un); fi

admin_sql() { mariadb --no-defaults --protocol=socket --socket="$SOCK" -u"$ADMIN" -e "$1"; }

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

make_tls() {
  [ -s "$DIR/tls/server.pem" ] && return 0
  command -v openssl >/dev/null 2>&1 || return 0
  mkdir -p "$DIR/tls"
  (
    cd "$DIR/tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
      -subj "/CN=zvk test CA" -keyout ca.key -out ca.pem >/dev/null 2>&1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -subj "/CN=127.0.0.1" -keyout server.key -out server.csr >/dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >ext.cnf
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile ext.cnf -out server.pem >/dev/null 2>&1
    chmod 600 ca.key server.key
  ) || { rm -rf "$DIR/tls"; return 0; }
}

# A process that has exited but is not yet reaped (a zombie) counts as gone.
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
  [ "$state" != "Z" ]
}

running() { [ -s "$PIDFILE" ] && alive "$(cat "$PIDFILE")"; }

# mariadb-install-db into $1. The bootstrap server writes temporary tables into its temporary
# folder under fixed names, so installs running at once must not share one: each gets its own.
install_db() {
  local tmp="$1.tmp"
  rm -rf "$tmp"
  mkdir -p -m 700 "$tmp"
  mariadb-install-db --no-defaults --datadir="$1" --user="$ADMIN" --tmpdir="$tmp" \
    --auth-root-authentication-method=socket --skip-test-db \
    --innodb-log-file-size=8M --innodb-buffer-pool-size=32M >"$DIR/install-db.log" 2>&1 ||
    { tail -n 20 "$DIR/install-db.log" >&2; rm -rf "$tmp"; die "mariadb-install-db failed"; }
  rm -rf "$tmp"
}

# A fresh data folder in $1. mariadb-install-db takes seconds on a loaded machine, so its
# result is kept once per user and server version as a template (it holds only the system
# tables and the socket-authenticated administrator, no test account), and copied for each
# server. ZVK_MARIADB_NO_TEMPLATE=1 installs directly.
install_data() {
  local target=$1
  if [ "${ZVK_MARIADB_NO_TEMPLATE:-0}" = 1 ]; then install_db "$target"; return; fi
  local root="${ZVK_MARIADB_TEMPLATE_DIR:-${TMPDIR:-/tmp}/zvk-mariadb-templates-$(id -u)}"
  mkdir -p -m 700 "$root" 2>/dev/null || true
  # Only a folder of our own that nobody else may write is trusted.
  if [ ! -d "$root" ] || [ ! -O "$root" ] || [ -n "$(find "$root" -maxdepth 0 -perm /022)" ]; then
    install_db "$target"; return
  fi
  local key
  key=$( (mariadbd --version; echo "$ADMIN") | cksum | cut -d' ' -f1)
  local template="$root/$key"
  if [ ! -f "$template/complete" ]; then
    # One start builds the template; the others wait for it under the lock instead of
    # installing the same tables at once.
    exec 9>"$root/$key.lock"
    flock 9
    if [ ! -f "$template/complete" ]; then
      local building="$root/$key.building.$$"
      rm -rf "$building"
      mkdir -p "$building"
      install_db "$building/data"
      touch "$building/complete"
      rm -rf "$template"
      mv -T "$building" "$template"
    fi
    flock -u 9
    exec 9>&-
    [ -f "$template/complete" ] || die "the data template $template is incomplete"
  fi
  cp -a "$template/data" "$target"
}

start_server() {
  local port=$1
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  local tls_opt=()
  if [ -s "$DIR/tls/server.pem" ]; then
    tls_opt=(--ssl-ca="$DIR/tls/ca.pem" --ssl-cert="$DIR/tls/server.pem" --ssl-key="$DIR/tls/server.key")
  fi
  rm -f "$PIDFILE"
  mkdir -p -m 700 "$DIR/tmp"
  # setsid: the server must not share the test's process group, so a signal meant for the
  # test runner does not reach it half-way; it is stopped by its pid.
  setsid mariadbd --no-defaults --datadir="$DIR/data" "${user_opt[@]}" --bind-address=127.0.0.1 \
    --port="$port" --socket="$SOCK" --pid-file="$PIDFILE" --log-error="$DIR/error.log" \
    --tmpdir="$DIR/tmp" \
    --skip-name-resolve --innodb-buffer-pool-size=32M --innodb-log-file-size=8M \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --max-connections=64 --innodb-buffer-pool-dump-at-shutdown=0 --innodb-buffer-pool-load-at-startup=0 \
    "${tls_opt[@]}" </dev/null >/dev/null 2>&1 &
  local launcher=$!
  for _ in $(seq 300); do
    if mariadb-admin --no-defaults --protocol=socket --socket="$SOCK" -u"$ADMIN" ping >/dev/null 2>&1; then
      [ -s "$PIDFILE" ] && return 0
    fi
    if ! kill -0 "$launcher" 2>/dev/null && ! running; then break; fi
    sleep 0.1
  done
  running && kill "$(cat "$PIDFILE")" 2>/dev/null
  return 1
}

stop_server() {
  [ -s "$PIDFILE" ] || return 0
  local pid
  pid=$(cat "$PIDFILE")
  kill "$pid" 2>/dev/null || { rm -f "$PIDFILE"; return 0; }
  for _ in $(seq 600); do alive "$pid" || break; sleep 0.05; done
  alive "$pid" && kill -9 "$pid" 2>/dev/null
  rm -f "$PIDFILE"
  return 0
}

report() {
  echo "port=$(cat "$DIR/port")"
  echo "socket=$SOCK"
  echo "pid=$(cat "$PIDFILE")"
  echo "database=testdb"
  echo "user=tester"
  echo "password=$(cat "$DIR/password")"
  if [ -s "$DIR/tls/ca.pem" ]; then echo "ca=$DIR/tls/ca.pem"; else echo "ca="; fi
  echo "dir=$DIR"
}

case "$ACTION" in
start)
  running && die "a server already runs in $DIR"
  PORT=${3:-}
  given_port=$PORT
  [ -n "$PORT" ] || PORT=$(free_port)
  [ -d "$DIR/data/mysql" ] || install_data "$DIR/data"
  [ -s "$DIR/password" ] ||
    (umask 077; python3 -c 'import secrets; print("pw_" + secrets.token_hex(12))' >"$DIR/password")
  # ZVK_MARIADB_TLS=0 starts a server that offers no TLS.
  if [ "${ZVK_MARIADB_TLS:-1}" = 0 ]; then rm -rf "$DIR/tls"; else make_tls; fi
  # A port picked free can be taken by another test before the server binds
  # it: then the start tries a new one.
  for attempt in 1 2 3 4 5; do
    echo "$PORT" >"$DIR/port"
    : >"$DIR/error.log"
    start_server "$PORT" && break
    if [ -z "$given_port" ] && [ "$attempt" -lt 5 ] &&
       grep -q "Address already in use\|Can't start server: Bind" "$DIR/error.log"; then
      PORT=$(free_port)
      continue
    fi
    tail -n 20 "$DIR/error.log" >&2
    die "mariadbd did not answer on $SOCK"
  done
  # With ZVK_WATCH_PID set, the server is also stopped when that process ends (a test that
  # crashed must not leave a server behind).
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  PW=$(cat "$DIR/password")
  admin_sql "
    CREATE DATABASE IF NOT EXISTS testdb CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
    CREATE USER IF NOT EXISTS 'tester'@'127.0.0.1' IDENTIFIED BY '$PW';
    CREATE USER IF NOT EXISTS 'tester'@'localhost' IDENTIFIED BY '$PW';
    GRANT ALL ON testdb.* TO 'tester'@'127.0.0.1';
    GRANT ALL ON testdb.* TO 'tester'@'localhost';" || { stop_server; die "creating the test account failed"; }
  report;;
stop)
  stop_server;;
restart)
  [ -s "$DIR/port" ] || die "no server was started in $DIR"
  stop_server
  start_server "$(cat "$DIR/port")"
  report;;
sql)
  admin_sql "${3:-}";;
*)
  die "usage: $0 start|stop|restart|sql DIR [PORT|TEXT]";;
esac
