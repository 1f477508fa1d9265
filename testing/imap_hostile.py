"""A small plain IMAP server on loopback whose answers break the rules in
ways a real server might, for the IMAP transport's tests. What it does
depends on the local part of the login (any password is taken):

  otheruid@...  a header fetch (UID FETCH n (BODY.PEEK[HEADER])) is answered
                with a FETCH that names UID 777, not n
  huge@...      a body fetch (UID FETCH n BODY[TEXT]) announces a literal of
                4 GiB and sends bytes until the client goes away
  endlesslist@...   LIST with a pattern ("LIST "" *") is answered with one
                    line that never ends, sent as fast as the client reads
  endlesssearch@... UID SEARCH is answered with one line that never ends
  trickle@...       LIST with a pattern, UID SEARCH and every FETCH are
                    answered with a literal (or, for SEARCH, a line) that
                    comes at one byte a second
  batched@...       INBOX holds the 5,000 odd UIDs 1 to 9999; UID SEARCH
                    names them all and UID FETCH answers the FLAGS of the UIDs
                    of its set (\Seen on every multiple of 3)
  nomidbatch@...    as batched, but a UID FETCH whose set holds UID 5001 is
                    answered NO
  tagsinliteral@... the header of the header fetch (Subject "tags") ends in
                    lines that look like tagged completions of the client's
                    commands ("Z001 NO not the end", ...)
  silentsearch@...  UID SEARCH is never answered (the connection stays open)
  dropsearch@...    UID SEARCH is answered with the start of a line, then
                    the connection is closed
  slowsearch@...    UID SEARCH is answered after three seconds
  repeatsearch@...  UID SEARCH names UID 1 two million times on one line
  endlessflags@...  UID SEARCH names UID 1; UID FETCH (FLAGS) is answered
                    with FETCH answers of ever other UIDs, as fast as the
                    client reads, without end
  byeafter@...      the answer of a header fetch is followed by "* BYE"
                    and the close of the connection
  closeafter@...    the answer of a header fetch is followed by the close
                    of the connection, without a word
  silentlarge@...   a message fetch (UID FETCH n BODY[] or BODY[TEXT]) is
                    answered with the announcement of a literal of 100 MiB,
                    then nothing more (the connection stays open)
  nologout@...      LOGOUT is never answered
  statusclose@...   STATUS is answered with its untagged answer only, then
                    the connection is closed
  tagliteral@...    a header fetch is answered NO with a text ending in
                    "{20}"
  alertliteral@...  a header fetch answer comes after "* OK [ALERT] quota
                    at {80}"
  anyone else   the header fetch names the UID asked for; a FLAGS fetch
                answers UID 1

Every login has one folder, INBOX, with one message (unless said otherwise),
and "/" as delimiter. Appends "<login> <bytes>" to DIR/sent.log for every
literal it sent, and "<login> <command>" to DIR/commands.log for every
command after the log-in, and "<login> <closed>" when a logged-in
connection ends. An endless or trickled answer ends when the client goes
away, at the latest after two minutes.

    python3 imap_hostile.py DIR     prints "port=N" and serves until killed
"""
import os, re, socket, socketserver, sys, threading, time

folder = sys.argv[1]
lock = threading.Lock()
HEADER = b"From: a@example.org\r\nSubject: hostile\r\n\r\n"
TAGS_HEADER = (b"From: a@example.org\r\nSubject: tags\r\n" +
               b"".join(b"Z%03d NO not the end\r\n" % i for i in range(1, 10)) + b"\r\n")
BATCH_UIDS = list(range(1, 10000, 2))
LIMIT_SECONDS = 120


def uids_of(sequence_set, known):
    """The UIDs of `known` that an IMAP sequence set names."""
    wanted = set()
    for part in sequence_set.split(","):
        low, _, high = part.partition(":")
        low = int(low)
        high = int(high) if high else low
        if low > high:
            low, high = high, low
        wanted.update(u for u in known if low <= u <= high)
    return sorted(wanted)


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text if isinstance(text, bytes) else text.encode())
        self.wfile.flush()

    def note(self, login, sent):
        with lock:
            with open(os.path.join(folder, "sent.log"), "a") as f:
                f.write("%s %d\n" % (login, sent))

    def note_command(self, login, line):
        with lock:
            with open(os.path.join(folder, "commands.log"), "a") as f:
                f.write("%s %s\n" % (login, line))

    def endless(self, first):
        """Sends `first`, then bytes without a line end until the client goes."""
        self.send(first)
        chunk = b"x" * 65536
        until = time.monotonic() + LIMIT_SECONDS
        try:
            while time.monotonic() < until:
                self.wfile.write(chunk)
        except OSError:
            pass

    def trickle(self, first, text):
        """Sends `first`, then `text` one byte a second until the client goes."""
        self.send(first)
        until = time.monotonic() + LIMIT_SECONDS
        try:
            for i in range(len(text)):
                if time.monotonic() >= until:
                    return
                self.send(text[i:i + 1])
                time.sleep(1)
        except OSError:
            pass

    def wait_for_client_to_go(self):
        """Reads until the client closes the connection (two minutes at most)."""
        self.request.settimeout(LIMIT_SECONDS)
        try:
            while self.request.recv(65536):
                pass
        except OSError:
            pass

    def handle(self):
        self.login = ""
        try:
            self.serve()
        finally:
            if self.login:
                self.note_command(self.login, "<closed>")

    def serve(self):
        login = ""
        self.send("* OK hostile ready\r\n")
        for raw in self.rfile:
            line = raw.decode("latin-1").rstrip("\r\n")
            tag, _, rest = line.partition(" ")
            word = rest.split(" ", 1)[0].upper()
            upper = rest.upper()
            if login:
                self.note_command(login, rest)
            batch = login in ("batched", "nomidbatch")
            if word == "CAPABILITY":
                self.send("* CAPABILITY IMAP4rev1\r\n%s OK done\r\n" % tag)
            elif word == "LOGIN":
                login = rest.split(" ")[1].strip('"').split("@")[0]
                self.login = login
                self.send("%s OK logged in\r\n" % tag)
                continue
            elif word == "LOGOUT" and login == "nologout":
                self.wait_for_client_to_go()
                return
            elif word == "STATUS" and login == "statusclose":
                self.send("* STATUS INBOX (MESSAGES 1)\r\n")
                return
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "silentsearch":
                self.wait_for_client_to_go()
                return
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "dropsearch":
                self.send("* SEARCH 1 2")
                return
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "slowsearch":
                time.sleep(3)
                self.send("* SEARCH 1\r\n%s OK done\r\n" % tag)
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "repeatsearch":
                self.send(b"* SEARCH" + b" 1" * 2000000 + b"\r\n" + tag.encode() + b" OK done\r\n")
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "endlessflags":
                self.send("* SEARCH 1\r\n%s OK done\r\n" % tag)
            elif word == "UID" and "(FLAGS)" in upper and login == "endlessflags":
                chunk = "".join("* %d FETCH (UID %d FLAGS (\\Seen))\r\n" % (u, u + 1000)
                                for u in range(1, 2000)).encode()
                until = time.monotonic() + LIMIT_SECONDS
                try:
                    while time.monotonic() < until:
                        self.wfile.write(chunk)
                except OSError:
                    pass
                return
            elif word == "UID" and "BODY.PEEK[HEADER]" in upper and login == "tagliteral":
                self.send("%s NO Reports {20}\r\n" % tag)
            elif word in ("SELECT", "EXAMINE"):
                exists = len(BATCH_UIDS) if batch else 1
                self.send("* %d EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n%s OK [READ-WRITE] done\r\n" %
                          (exists, tag))
            elif word == "STATUS":
                count = len(BATCH_UIDS) if batch else 1
                self.send("* STATUS INBOX (MESSAGES %d)\r\n%s OK done\r\n" % (count, tag))
            elif word == "LIST" and rest.rstrip().endswith("*") and login == "endlesslist":
                self.endless('* LIST (\\HasNoChildren) "/" endless')
                return
            elif word == "LIST" and rest.rstrip().endswith("*") and login == "trickle":
                name = b"a folder name that trickles"
                self.trickle(b'* LIST (\\HasNoChildren) "/" {%d}\r\n' % len(name), name)
                return
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "endlesssearch":
                self.endless("* SEARCH 1 2 3 4 5 6 7 8 9 ")
                return
            elif word == "UID" and " SEARCH " in " " + upper + " " and login == "trickle":
                self.trickle(b"", b"* SEARCH 1 2 3 4 5 6 7 8 9 10 11 12\r\n")
                return
            elif word == "UID" and " SEARCH " in " " + upper + " " and batch:
                self.send("* SEARCH %s\r\n%s OK done\r\n" % (" ".join(map(str, BATCH_UIDS)), tag))
            elif word == "UID" and "FETCH" in upper and "(FLAGS)" in upper and batch:
                sequence_set = re.search(r"FETCH (\S+)", rest).group(1)
                uids = uids_of(sequence_set, BATCH_UIDS)
                if login == "nomidbatch" and 5001 in uids:
                    self.send("%s NO this piece is refused\r\n" % tag)
                    continue
                lines = "".join("* %d FETCH (UID %d FLAGS (%s))\r\n" %
                                ((u + 1) // 2, u, "\\Seen" if u % 3 == 0 else "")
                                for u in uids)
                self.send(lines + "%s OK done\r\n" % tag)
            elif word == "UID" and "FETCH" in upper and login == "trickle":
                uid = re.search(r"FETCH (\d+)", rest).group(1)
                item = "BODY[HEADER]" if "HEADER" in upper else "BODY[TEXT]"
                self.trickle(b"* 1 FETCH (UID %s %s {%d}\r\n" % (uid.encode(), item.encode(), len(HEADER)),
                             HEADER)
                return
            elif word == "UID" and "FETCH" in upper and "(FLAGS)" in upper:
                sequence_set = re.search(r"FETCH (\S+)", rest).group(1)
                lines = "".join("* %d FETCH (UID %d FLAGS ())\r\n" % (u, u)
                                for u in uids_of(sequence_set, [1]))
                self.send(lines + "%s OK done\r\n" % tag)
            elif word == "LIST":
                self.send('* LIST (\\HasNoChildren) "/" INBOX\r\n%s OK done\r\n' % tag)
            elif word == "LOGOUT":
                self.send("* BYE\r\n%s OK bye\r\n" % tag)
                return
            elif word == "UID" and "BODY.PEEK[HEADER]" in rest.upper():
                uid = re.search(r"FETCH (\d+)", rest).group(1)
                named = "777" if login == "otheruid" else uid
                header = TAGS_HEADER if login == "tagsinliteral" else HEADER
                if login == "alertliteral":
                    self.send(b"* OK [ALERT] quota at {80}\r\n")
                self.send(b"* 1 FETCH (UID %s BODY[HEADER] {%d}\r\n" % (named.encode(), len(header)) +
                          header + b")\r\n" + tag.encode() + b" OK done\r\n")
            elif word == "UID" and re.search(r"BODY\[(TEXT)?\]", upper) and login == "silentlarge":
                uid = re.search(r"FETCH (\d+)", rest).group(1)
                item = "BODY[TEXT]" if "BODY[TEXT]" in upper else "BODY[]"
                self.send("* 1 FETCH (UID %s %s {%d}\r\n" % (uid, item, 100 << 20))
                self.wait_for_client_to_go()
                return
            elif word == "UID" and "BODY[TEXT]" in rest.upper() and login == "huge":
                uid = re.search(r"FETCH (\d+)", rest).group(1)
                self.send("* 1 FETCH (UID %s BODY[TEXT] {4294967296}\r\n" % uid)
                chunk = b"x" * 65536
                sent = 0
                try:
                    while sent < (1 << 30):
                        self.wfile.write(chunk)
                        sent += len(chunk)
                except OSError:
                    pass
                self.note(login, sent)
                return
            else:
                self.send("%s BAD not here\r\n" % tag)
            if login == "byeafter" and "BODY.PEEK[HEADER]" in upper:
                self.send("* BYE going\r\n")
                return
            if login == "closeafter" and "BODY.PEEK[HEADER]" in upper:
                return


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("port=%d" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
