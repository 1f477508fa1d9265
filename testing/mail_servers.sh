#!/usr/bin/env bash
# Throwaway mail servers for tests, loopback only, without systemd and without touching /etc:
#   Dovecot: IMAP (plain and STARTTLS), IMAPS, LMTP delivery and a SASL service, one
#            passwd-file user;
#   Postfix (only with ZVK_MAIL_SMTP=1 at start): SMTP with AUTH (plain or STARTTLS) and
#            SMTPS, delivering every @localhost and @mail.localhost recipient over LMTP into the same mailbox.
#
#   mail_servers.sh start DIR   writes the configuration into DIR, starts the servers on free
#                               loopback ports and waits until they listen; prints key=value
#   mail_servers.sh stop  DIR   stops the servers started in DIR (by their pids)
#
# ZVK_MAIL_SECOND_USER at start: the name of a second passwd-file user with a password of its
# own (second_user=, second_password=, second_address= in the output); Postfix delivers
# its @localhost address into its own mailbox.
#
# ZVK_MAIL_AUTH_MECHANISMS at start: the SASL mechanisms Dovecot (and through it Postfix)
# offers, in Dovecot's names ("plain login" when not set; e.g. "login" or "cram-md5").
#
# ZVK_MAIL_LAYOUT=mbox at start: a mail location for tests that make very many folders
# behind Dovecot's back: mbox files under ~/mail (a folder is a file, a level a directory,
# "/" between the levels; INBOX is ~/mail/inbox), with no mailbox list index and no fsync.
# Dovecot lists a hundred thousand such folders in under a second. With the default
# Maildir++ layout and its list index it opens and indexes every new folder at the next
# LIST (about 10 ms each), and a hundred thousand folder directories take minutes to
# remove again.
#
# With the environment variable ZVK_WATCH_PID set at start, a watcher stops the servers once
# that process has ended (a crashed test leaves no server behind).
#
# Everything lives in DIR: the configuration, a certificate for CN=localhost / IP 127.0.0.1
# (ssl/cert.pem, self-signed; use it as the CA file), the users file, the Maildir home, logs
# and pid files. DIR and all its parents must be traversable by other users: Dovecot's and
# Postfix's children run unprivileged (DIR itself is made 0755). The servers run as root
# (Dovecot needs it to switch to the mail user); as another user start fails.
#
# Output of start (one per line): imap_port=, imaps_port=, lmtp_port=, smtp_port=,
# smtps_port= (0 without Postfix), user=, password=, address=, cert=, dir=, dovecot_pid=,
# postfix_pid=. The password is random, made at each start. Exit status 0 on success;
# otherwise the logs' tails go to stderr.
set -euo pipefail

die() { echo "mail_servers.sh: $*" >&2; exit 1; }

command -v dovecot >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin"

ACTION=${1:-}
DIR=${2:-}
[ -n "$ACTION" ] && [ -n "$DIR" ] || die "usage: $0 start|stop DIR"
if [ "$ACTION" = start ]; then mkdir -p "$DIR"; fi
[ -d "$DIR" ] || { [ "$ACTION" = stop ] && exit 0; die "no folder $DIR"; }
DIR=$(cd "$DIR" && pwd)
SELF="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
MAIL_USER=${ZVK_MAIL_USER:-tester}
MAIL_UID=${ZVK_MAIL_UID:-5000}   # owns the Maildir; needs no /etc/passwd entry
SECOND_USER=${ZVK_MAIL_SECOND_USER:-}
case $SECOND_USER in *[!a-z0-9._-]*) die "bad ZVK_MAIL_SECOND_USER: $SECOND_USER";; esac
[ "$SECOND_USER" != "$MAIL_USER" ] || die "ZVK_MAIL_SECOND_USER must differ from $MAIL_USER"
DOVECOT_PID="$DIR/run/master.pid"
POSTFIX_PID="$DIR/pfspool/pid/master.pid"

# Picks the servers' loopback ports, all different: four for Dovecot, two for
# Postfix (SMTP_PORT, SMTPS_PORT). Postfix's master binds its listeners with
# SO_REUSEPORT, so the Postfix of two test processes that had each picked the
# same free port would both listen on it, and the kernel would hand each one's
# clients to the other at random. The two Postfix ports therefore stay held,
# bound with SO_REUSEPORT (only a root process such as Postfix can join them),
# from the pick until release_ports: meanwhile no other pick returns them.
# Dovecot binds without it, so a taken Dovecot port fails its start instead,
# and the start is tried again.
hold_ports() {
  coproc PORT_HOLDER { python3 -c 'import socket, sys
dovecot = [socket.socket() for _ in range(4)]
postfix = [socket.socket() for _ in range(2)]
for s in postfix: s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
for s in dovecot + postfix: s.bind(("127.0.0.1", 0))
ports = " ".join(str(s.getsockname()[1]) for s in dovecot + postfix)
for s in dovecot: s.close()
print(ports, flush=True)
sys.stdin.read()'; }
  PORT_HOLDER_OUT=${PORT_HOLDER[0]} PORT_HOLDER_IN=${PORT_HOLDER[1]} PORT_HOLDER_RUNNING=$PORT_HOLDER_PID
  read -r IMAP_PORT IMAPS_PORT LMTP_PORT AUTH_PORT SMTP_PORT SMTPS_PORT <&"$PORT_HOLDER_OUT" ||
    die "no free ports"
}

# Lets the held Postfix ports go: the holder ends when its input does.
release_ports() {
  [ -n "${PORT_HOLDER_RUNNING:-}" ] || return 0
  exec {PORT_HOLDER_IN}>&-
  wait "$PORT_HOLDER_RUNNING" 2>/dev/null || true
  PORT_HOLDER_RUNNING=
}

# True when something accepts connections on the loopback port (bash's own
# /dev/tcp: no process per check, and a refused loopback connect is immediate).
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A process that has exited but is not yet reaped (a zombie) counts as gone.
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null || true)
  [ "$state" != "Z" ]
}

pid_of() { [ -s "$1" ] && tr -d ' \n' <"$1" || true; }

write_config() {
  local d=$DIR
  mkdir -p "$d"/{ssl,run,state,home}
  chmod 755 "$d"
  local up=$d
  while [ "$up" != / ]; do
    up=$(dirname "$up")
    case $(stat -c %a "$up") in *[1357]) ;; *)
      die "$up is not traversable by other users; the servers' children cannot reach $d";; esac
  done
  command -v openssl >/dev/null 2>&1 || die "openssl not found"
  if [ ! -s "$d/ssl/cert.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
      -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
      -keyout "$d/ssl/key.pem" -out "$d/ssl/cert.pem" >/dev/null 2>&1 || die "openssl req failed"
    chmod 600 "$d/ssl/key.pem"
  fi
  python3 -c 'import secrets; print("pw" + secrets.token_hex(10))' >"$d/password"
  chmod 600 "$d/password"
  # The users file must be readable by Dovecot's auth process (it runs unprivileged).
  (umask 022; echo "$MAIL_USER:{PLAIN}$(cat "$d/password"):$MAIL_UID:$MAIL_UID::$d/home/$MAIL_USER" >"$d/users")
  if [ -n "$SECOND_USER" ]; then
    python3 -c 'import secrets; print("pw" + secrets.token_hex(10))' >"$d/second_password"
    chmod 600 "$d/second_password"
    echo "$SECOND_USER:{PLAIN}$(cat "$d/second_password"):$MAIL_UID:$MAIL_UID::$d/home/$SECOND_USER" >>"$d/users"
    mkdir -p "$d/home/$SECOND_USER"
    chown "$MAIL_UID:$MAIL_UID" "$d/home/$SECOND_USER"
  fi
  chgrp dovecot "$d/users" 2>/dev/null && chmod 640 "$d/users" || true
  mkdir -p "$d/home/$MAIL_USER"
  chown "$MAIL_UID:$MAIL_UID" "$d/home/$MAIL_USER"

  cat >"$d/dovecot.conf" <<EOF
base_dir = $d/run
state_dir = $d/state
instance_name = zvk-mail-$IMAP_PORT
protocols = imap lmtp
listen = 127.0.0.1
log_path = $d/dovecot.log
hostname = localhost
postmaster_address = postmaster@localhost
ssl = yes
ssl_cert = <$d/ssl/cert.pem
ssl_key = <$d/ssl/key.pem
disable_plaintext_auth = no
auth_mechanisms = $AUTH_MECHANISMS
# no 2 s pause after a failed login (negative tests)
auth_failure_delay = 0
first_valid_uid = 1000
$MAIL_LOCATION
# Throwaway mailboxes: no fsync after each change (Dovecot takes in a folder
# made behind its back in about 1 ms instead of 12 ms, so 10,000 in seconds).
mail_fsync = never
lmtp_save_to_detail_mailbox = no
# user@localhost and the plain user name both map to the passwd-file entry
auth_username_format = %n
passdb {
  driver = passwd-file
  args = scheme=PLAIN $d/users
}
userdb {
  driver = passwd-file
  args = $d/users
}
namespace inbox {
  inbox = yes
$NAMESPACE_SEPARATOR
  mailbox Drafts {
    special_use = \\Drafts
    auto = subscribe
  }
  mailbox Sent {
    special_use = \\Sent
    auto = subscribe
  }
  mailbox Trash {
    special_use = \\Trash
    auto = subscribe
  }
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $IMAP_PORT
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $IMAPS_PORT
    ssl = yes
  }
}
service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $LMTP_PORT
  }
}
# no per-address penalty after failed logins from 127.0.0.1
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service auth {
  inet_listener {
    address = 127.0.0.1
    port = $AUTH_PORT
  }
}
EOF

  [ "$WITH_SMTP" = 1 ] || return 0
  command -v postfix >/dev/null 2>&1 || die "postfix not found (install postfix)"
  mkdir -p "$d"/{postfix,pfspool,pfdata}
  chown postfix "$d/pfdata"   # Postfix's data_directory must be its own
  cat >"$d/postfix/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $d/pfspool
data_directory = $d/pfdata
maillog_file = $d/postfix.log
maillog_file_prefixes = $d
mail_owner = postfix
setgid_group = postdrop
myhostname = localhost
mydomain = localhost
myorigin = localhost
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
relayhost =
smtp_dns_support_level = disabled
alias_maps =
alias_database =
biff = no
# mail.localhost: a dotted domain for tests whose peers insist on one
# (user@mail.localhost reaches the same mailbox).
virtual_mailbox_domains = localhost, mail.localhost
virtual_mailbox_maps =
virtual_transport = lmtp:inet:127.0.0.1:$LMTP_PORT
# Nothing ever leaves the machine: a recipient outside those two domains is bounced.
default_transport = error:5.7.1 outbound mail disabled in test server
relay_transport = error:5.7.1 outbound mail disabled in test server
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = inet:127.0.0.1:$AUTH_PORT
smtpd_tls_auth_only = no
smtpd_error_sleep_time = 0
smtpd_tls_security_level = may
smtpd_tls_cert_file = $d/ssl/cert.pem
smtpd_tls_key_file = $d/ssl/key.pem
smtpd_relay_restrictions = permit_sasl_authenticated, permit_mynetworks, reject_unauth_destination
EOF
  # Debian's master.cf without chroot, the public smtpd moved to the loopback ports.
  awk -v smtp="127.0.0.1:$SMTP_PORT" -v smtps="127.0.0.1:$SMTPS_PORT" '
    /^#/ || /^[ \t]*$/ { next }
    /^[ \t]/ { if (keep) print; next }
    { keep = 0 }
    $1 == "smtp" && $2 == "inet" {
      print smtp "  inet n - n - - smtpd"
      print smtps " inet n - n - - smtpd"
      print "  -o smtpd_tls_wrappermode=yes"
      next }
    $2 == "unix" || $2 == "unix-dgram" || $2 == "fifo" {
      if ($8 ~ /^(pipe)$/) next
      if ($5 == "y" || $5 == "-") $5 = "n"
      keep = 1; print; next }
  ' /etc/postfix/master.cf >"$d/postfix/master.cf"
  # `postfix start` waits about 2 s when its configuration is younger than that.
  touch -d '-10 seconds' "$d/postfix/main.cf" "$d/postfix/master.cf"
}

stop_pidfile() {
  local f=$1 pid
  pid=$(pid_of "$f")
  [ -n "$pid" ] || return 0
  if alive "$pid"; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.05; done
    alive "$pid" && kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$f"
  return 0
}

stop_servers() {
  # In parallel: Postfix needs 1-2 s, Dovecot up to 3 s to exit after SIGTERM.
  stop_pidfile "$POSTFIX_PID" &
  stop_pidfile "$DOVECOT_PID" &
  wait
}

start_servers() {
  command -v dovecot >/dev/null 2>&1 || die "dovecot not found (install dovecot-imapd dovecot-lmtpd)"
  [ "$(id -u)" -eq 0 ] || die "the mail servers must be started as root"
  local running
  running=$(pid_of "$DOVECOT_PID")
  if [ -n "$running" ] && alive "$running"; then die "servers already run in $DIR"; fi
  WITH_SMTP=${ZVK_MAIL_SMTP:-0}
  # ZVK_MAIL_SEPARATOR: the hierarchy delimiter of the mailbox names (Dovecot's
  # Maildir default is ".").
  NAMESPACE_SEPARATOR=
  if [ -n "${ZVK_MAIL_SEPARATOR:-}" ]; then NAMESPACE_SEPARATOR="  separator = $ZVK_MAIL_SEPARATOR"; fi
  MAIL_LOCATION="mail_location = maildir:~/Maildir"
  case ${ZVK_MAIL_LAYOUT:-} in
    "") ;;
    mbox) MAIL_LOCATION="mail_location = mbox:~/mail:INBOX=~/mail/inbox
mailbox_list_index = no" ;;
    *) die "bad ZVK_MAIL_LAYOUT: ${ZVK_MAIL_LAYOUT}" ;;
  esac
  AUTH_MECHANISMS=${ZVK_MAIL_AUTH_MECHANISMS:-plain login}
  case $AUTH_MECHANISMS in *[!a-z0-9\ -]*) die "bad ZVK_MAIL_AUTH_MECHANISMS: $AUTH_MECHANISMS";; esac
  # A port picked free can be taken by another test before the daemon binds
  # it: a start that fails with "Address already in use" tries new ports.
  local attempt
  for attempt in 1 2 3 4 5; do
    release_ports
    hold_ports
    if [ "$WITH_SMTP" != 1 ]; then SMTP_PORT=0; SMTPS_PORT=0; fi
    write_config
    : >"$DIR/dovecot.log"
    : >"$DIR/start.log"
    # Both daemonize; their output must not stay on the caller's pipe.
    if ! dovecot -c "$DIR/dovecot.conf" </dev/null >>"$DIR/start.log" 2>&1; then
      if grep -q "Address already in use" "$DIR/start.log" "$DIR/dovecot.log" && [ "$attempt" -lt 5 ]; then
        continue
      fi
      tail -n 20 "$DIR/start.log" "$DIR/dovecot.log" >&2 || true; die "dovecot did not start"
    fi
    # Postfix reports why it did not start in its own log (maillog_file), not
    # on its output; a start that fails on a loaded machine is tried again.
    if [ "$WITH_SMTP" = 1 ] && ! postfix -c "$DIR/postfix" start </dev/null >>"$DIR/start.log" 2>&1; then
      stop_servers
      if [ "$attempt" -lt 5 ]; then sleep 0.5; continue; fi
      tail -n 20 "$DIR/start.log" "$DIR/postfix.log" >&2 || true; die "postfix did not start"
    fi
    break
  done
  # Up to 30 s: many test processes may start their servers at once.
  local ok=0 until=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$until" ]; do
    if [ -s "$DOVECOT_PID" ] && listening "$IMAP_PORT" && listening "$IMAPS_PORT" &&
       { [ "$WITH_SMTP" != 1 ] || { [ -s "$POSTFIX_PID" ] && listening "$SMTP_PORT"; }; }; then
      ok=1; break
    fi
    sleep 0.1
  done
  # Postfix listens now (or never will): its ports need no holding any more.
  release_ports
  if [ "$ok" != 1 ]; then
    tail -n 20 "$DIR/start.log" "$DIR/dovecot.log" >&2 || true
    [ -f "$DIR/postfix.log" ] && tail -n 20 "$DIR/postfix.log" >&2
    stop_servers
    die "the servers did not come up"
  fi
  if [ -n "${ZVK_WATCH_PID:-}" ]; then
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 0.5; done; exec bash "$2" stop "$3"' \
      _ "$ZVK_WATCH_PID" "$SELF" "$DIR" </dev/null >/dev/null 2>&1 &
  fi
  echo "imap_port=$IMAP_PORT"
  echo "imaps_port=$IMAPS_PORT"
  echo "lmtp_port=$LMTP_PORT"
  echo "smtp_port=$SMTP_PORT"
  echo "smtps_port=$SMTPS_PORT"
  echo "user=$MAIL_USER"
  echo "password=$(cat "$DIR/password")"
  echo "address=$MAIL_USER@localhost"
  if [ -n "$SECOND_USER" ]; then
    echo "second_user=$SECOND_USER"
    echo "second_password=$(cat "$DIR/second_password")"
    echo "second_address=$SECOND_USER@localhost"
  fi
  echo "cert=$DIR/ssl/cert.pem"
  echo "dir=$DIR"
  echo "dovecot_pid=$(pid_of "$DOVECOT_PID")"
  echo "postfix_pid=$(pid_of "$POSTFIX_PID")"
}

case "$ACTION" in
start) start_servers;;
stop) stop_servers;;
*) die "usage: $0 start|stop DIR";;
esac
