"""A local HTTPS stand-in for the Google OAuth2, Gmail and People REST
interfaces, for the Gmail service's tests: the endpoints the actions use,
answered in Gmail's wire format from a small fixed mailbox.

    python3 gmail_standin.py DIR

Serves TLS on three loopback ports and prints them:
    port=N          certificate of DIR/server.pem (127.0.0.1, localhost)
    wrong_host_port=N  certificate of DIR/other.pem (names only other.example)
    untrusted_port=N   certificate of DIR/rogue.pem (a CA nobody trusts)

Switches, read from DIR/switches (JSON) before every request and counted
down as they are used:
    {"drop": n}          close the connection after reading each of the next
                         n requests, without an answer
    {"unauthorized": n}  answer 401 to the next n mail or contacts requests
    {"silent": true}     read requests and never answer
Every request line is appended to DIR/requests.log ("METHOD PATH TOKEN
CLIENT_PORT").
The Bearer token "expired" is always refused with 401; POST /token hands out
"fresh-<n>". The mailbox holds messages m00 .. m44 (45), labels INBOX, SENT,
SPAM, STARRED and Label_1, and three contacts; a message list comes in pages
of maxResults (10 without it) and the contacts in pages of 2, the next
page named by its offset.
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import base64

folder = sys.argv[1]
lock = threading.Lock()
token_counter = [0]
MESSAGES = ["m%02d" % i for i in range(45)]
LABELS = ["INBOX", "SENT", "SPAM", "STARRED", "Label_1"]
CONTACTS = [
    {"names": [{"displayName": "Ann Sender"}],
     "emailAddresses": [{"value": "ann@example.com", "type": "home"}]},
    {"names": [{"displayName": "Bob"}],
     "phoneNumbers": [{"value": "555 1234", "canonicalForm": "+15551234"}]},
    {"emailAddresses": [{"value": "carol@example.com", "formattedType": "Work"}]},
]


def take_switch(name):
    """Counts a switch down; True when it applies to this request."""
    path = os.path.join(folder, "switches")
    with lock:
        try:
            with open(path) as f:
                switches = json.load(f)
        except (OSError, ValueError):
            return False
        value = switches.get(name)
        if isinstance(value, bool):
            return value
        if not isinstance(value, int) or value <= 0:
            return False
        switches[name] = value - 1
        with open(path + ".tmp", "w") as f:
            json.dump(switches, f)
        os.replace(path + ".tmp", path)
        return True


def b64url(text):
    return base64.urlsafe_b64encode(text.encode()).decode().rstrip("=")


def message(mid):
    return {
        "id": mid,
        "internalDate": "1700000000000",
        "payload": {
            "mimeType": "multipart/alternative",
            "headers": [
                {"name": "From", "value": "Ann Sender <ann@example.com>"},
                {"name": "To", "value": "bob@example.com"},
                {"name": "Subject", "value": "Note " + mid},
                {"name": "Message-ID", "value": "<" + mid + "@example.com>"},
            ],
            "parts": [
                {"mimeType": "text/plain", "filename": "",
                 "body": {"size": 5, "data": b64url("plain")}},
                {"mimeType": "text/html", "filename": "",
                 "body": {"size": 20, "data": b64url("<p>body of " + mid + "</p>")}},
            ],
        },
    }


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Header and body leave in separate writes; without this the body would
    # wait for the client's delayed acknowledgement (about 40 ms).
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, code, body):
        data = json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_one(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else "-"
        with lock:
            with open(os.path.join(folder, "requests.log"), "a") as f:
                f.write("%s %s %s %d\n" % (method, self.path, token, self.client_address[1]))
        if take_switch("silent"):
            while True:
                time.sleep(0.2)
                if not take_switch("silent"):
                    break
            self.close_connection = True
            return
        if take_switch("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        if path == "/token" and method == "POST":
            with lock:
                token_counter[0] += 1
                n = token_counter[0]
            form = urllib.parse.parse_qs(body.decode())
            if form.get("grant_type") == ["refresh_token"] and form.get("refresh_token") == ["revoked"]:
                return self.answer(400, {"error": "invalid_grant"})
            return self.answer(200, {"access_token": "fresh-%d" % n, "expires_in": 3599,
                                     "refresh_token": "refresh-%d" % n, "token_type": "Bearer"})
        if path == "/tokeninfo":
            if query.get("access_token", [""])[0] == "expired":
                return self.answer(400, {"error": "invalid_token"})
            return self.answer(200, {"email": "user@example.com", "scope": "https://mail.google.com/"})
        if token == "expired" or take_switch("unauthorized"):
            return self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
        base = "/gmail/v1/users/me"
        if path == base + "/labels":
            return self.answer(200, {"labels": [{"id": l, "name": l} for l in LABELS]})
        if path.startswith(base + "/labels/"):
            label = path[len(base) + 8:]
            if label not in LABELS:
                return self.answer(404, {"error": {"code": 404}})
            return self.answer(200, {"id": label, "messagesTotal": len(MESSAGES)})
        if path == base + "/messages" and method == "GET":
            page = int(query.get("maxResults", ["10"])[0])
            start = int(query.get("pageToken", ["0"])[0] or 0)
            ids = MESSAGES[start:start + page]
            out = {"messages": [{"id": i, "threadId": i} for i in ids], "resultSizeEstimate": len(ids)}
            if start + page < len(MESSAGES):
                out["nextPageToken"] = str(start + page)
            return self.answer(200, out)
        if path == base + "/messages/send" and method == "POST":
            with lock:
                with open(os.path.join(folder, "sent.log"), "a") as f:
                    f.write(json.loads(body)["raw"] + "\n")
            return self.answer(200, {"id": "sent-1", "labelIds": ["SENT"]})
        if path.startswith(base + "/messages/"):
            rest = path[len(base) + 10:]
            if rest.endswith("/modify") and method == "POST":
                mid = rest[:-7]
                if mid not in MESSAGES:
                    return self.answer(404, {"error": {"code": 404}})
                return self.answer(200, {"id": mid, "labelIds": ["INBOX"]})
            if rest not in MESSAGES:
                return self.answer(404, {"error": {"code": 404}})
            return self.answer(200, message(rest))
        if path == "/v1/people/me/connections":
            start = int(query.get("pageToken", ["0"])[0] or 0)
            out = {"connections": CONTACTS[start:start + 2], "totalPeople": len(CONTACTS)}
            if start + 2 < len(CONTACTS):
                out["nextPageToken"] = str(start + 2)
            return self.answer(200, out)
        return self.answer(404, {"error": {"code": 404}})

    def do_GET(self):
        self.handle_one("GET")

    def do_POST(self):
        self.handle_one("POST")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(cert, key):
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, cert), os.path.join(folder, key))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


ports = [("port", serve("server.pem", "server.key")),
         ("wrong_host_port", serve("other.pem", "other.key")),
         ("untrusted_port", serve("rogue.pem", "rogue.key"))]
for name, port in ports:
    print("%s=%d" % (name, port), flush=True)
while True:
    time.sleep(3600)
