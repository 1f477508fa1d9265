"""A small plain IMAP server on loopback whose answers break the rules in
ways a real server might, for the IMAP transport's tests. What it does
depends on the local part of the login (any password is taken):

  otheruid@...  a header fetch (UID FETCH n (BODY.PEEK[HEADER])) is answered
                with a FETCH that names UID 777, not n
  huge@...      a body fetch (UID FETCH n BODY[TEXT]) announces a literal of
                4 GiB and sends bytes until the client goes away
  anyone else   the header fetch names the UID asked for

Every login has one folder, INBOX, with one message, and "/" as delimiter.
Appends "<login> <bytes>" to DIR/sent.log for every literal it sent.

    python3 imap_hostile.py DIR     prints "port=N" and serves until killed
"""
import os, re, socket, socketserver, sys, threading

folder = sys.argv[1]
lock = threading.Lock()
HEADER = b"From: a@example.org\r\nSubject: hostile\r\n\r\n"


class Handler(socketserver.StreamRequestHandler):
    def send(self, text):
        self.wfile.write(text if isinstance(text, bytes) else text.encode())
        self.wfile.flush()

    def note(self, login, sent):
        with lock:
            with open(os.path.join(folder, "sent.log"), "a") as f:
                f.write("%s %d\n" % (login, sent))

    def handle(self):
        login = ""
        self.send("* OK hostile ready\r\n")
        for raw in self.rfile:
            line = raw.decode("latin-1").rstrip("\r\n")
            tag, _, rest = line.partition(" ")
            word = rest.split(" ", 1)[0].upper()
            if word == "CAPABILITY":
                self.send("* CAPABILITY IMAP4rev1\r\n%s OK done\r\n" % tag)
            elif word == "LOGIN":
                login = rest.split(" ")[1].strip('"').split("@")[0]
                self.send("%s OK logged in\r\n" % tag)
            elif word in ("SELECT", "EXAMINE"):
                self.send("* 1 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n%s OK [READ-WRITE] done\r\n" % tag)
            elif word == "LIST":
                self.send('* LIST (\\HasNoChildren) "/" INBOX\r\n%s OK done\r\n' % tag)
            elif word == "LOGOUT":
                self.send("* BYE\r\n%s OK bye\r\n" % tag)
                return
            elif word == "UID" and "BODY.PEEK[HEADER]" in rest.upper():
                uid = re.search(r"FETCH (\d+)", rest).group(1)
                named = "777" if login == "otheruid" else uid
                self.send(b"* 1 FETCH (UID %s BODY[HEADER] {%d}\r\n" % (named.encode(), len(HEADER)) +
                          HEADER + b")\r\n" + tag.encode() + b" OK done\r\n")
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


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("port=%d" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
