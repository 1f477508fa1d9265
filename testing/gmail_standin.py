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
    {"scope": "..."}     the scope text that the next codes grant (default:
                         the four the Gmail service asks for)
    {"email": "..."}     the account the tokens stand for (user@example.com)
    {"expires_in": n}    the life of the tokens handed out (3599)
    {"hold": "/path"}    requests whose path begins so wait until the switch
                         is taken away, then are answered
    {"no_refresh_token": n}  the next n token answers carry no refresh_token
    {"page_cycle": n}    a message page from offset n on names the second
                         page (offset maxResults) as its next one: a cycle
    {"misbehave": MODE}  every JSON answer misbehaves on the wire while the
                         switch stands (not counted down): the modes of
                         http_misbehave.py
Sign-in: GET /o/oauth2/v2/auth checks the query (client_id, redirect_uri,
response_type=code, a state, an S256 code_challenge) and answers 302 to the
redirect_uri with "code" and the same "state"; POST /token with
grant_type=authorization_code accepts each code once, for the same client
and redirect_uri, with the code_verifier whose SHA-256 is the challenge, and
answers 400 "invalid_grant" otherwise. GET /tokeninfo gives the e-mail and
the scopes granted to a token it handed out; tokens it did not hand out
("good", ...) stand for the default account and scopes.
Every request line is appended to DIR/requests.log ("METHOD PATH TOKEN
CLIENT_PORT").
The Bearer token "expired" is always refused with 401; POST /token hands out
"fresh-<n>". The mailbox holds messages m00 .. m44 (45), labels INBOX, SENT,
SPAM, STARRED and Label_1, and three contacts; a message list comes in pages
of maxResults (10 without it) and the contacts in pages of 2, the next
page named by its offset.
"""
import http.server
import http_misbehave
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
import hashlib

folder = sys.argv[1]
lock = threading.Lock()
token_counter = [0]
MESSAGES = ["m%02d" % i for i in range(45)]
LABELS = ["INBOX", "SENT", "SPAM", "STARRED", "Label_1"]
DEFAULT_SCOPE = " ".join("https://www.googleapis.com/auth/" + s for s in
                         ("userinfo.email", "gmail.send", "gmail.readonly", "gmail.modify"))
DEFAULT_EMAIL = "user@example.com"
codes = {}    # code -> what its authorization request asked
grants = {}   # access token -> (email, scope)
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


def switch_value(name, default):
    """A switch's value as it stands (not counted down)."""
    try:
        with open(os.path.join(folder, "switches")) as f:
            return json.load(f).get(name, default)
    except (OSError, ValueError):
        return default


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
        mode = switch_value("misbehave", None)
        if isinstance(mode, str):
            return http_misbehave.answer(self, mode, code, data, "",
                                         lambda: switch_value("misbehave", None) == mode)
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def authorize(self, query):
        one = {k: v[0] for k, v in query.items() if len(v) == 1}
        needed = ("client_id", "redirect_uri", "response_type", "scope", "state",
                  "code_challenge", "code_challenge_method")
        if any(not one.get(k) for k in needed) or len(one) != len(query) or \
                one["response_type"] != "code" or one["code_challenge_method"] != "S256":
            return self.answer(400, {"error": "invalid_request"})
        with lock:
            token_counter[0] += 1
            code = "4/code-%d" % token_counter[0]
            codes[code] = {"client_id": one["client_id"], "redirect_uri": one["redirect_uri"],
                           "challenge": one["code_challenge"],
                           "scope": switch_value("scope", one["scope"]),
                           "email": switch_value("email", DEFAULT_EMAIL)}
        sep = "&" if "?" in one["redirect_uri"] else "?"
        return self.redirect(one["redirect_uri"] + sep + urllib.parse.urlencode(
            {"code": code, "state": one["state"], "scope": one["scope"]}))

    def tokens(self, form):
        one = {k: v[0] for k, v in form.items()}
        grant = one.get("grant_type")
        email, scope = DEFAULT_EMAIL, DEFAULT_SCOPE
        if grant == "authorization_code":
            with lock:
                asked = codes.pop(one.get("code", ""), None)  # a code works once
            verifier = one.get("code_verifier", "")
            challenge = base64.urlsafe_b64encode(
                hashlib.sha256(verifier.encode()).digest()).decode().rstrip("=")
            if asked is None or asked["client_id"] != one.get("client_id") or \
                    asked["redirect_uri"] != one.get("redirect_uri") or \
                    not verifier or challenge != asked["challenge"]:
                return self.answer(400, {"error": "invalid_grant"})
            email, scope = asked["email"], asked["scope"]
        elif grant == "refresh_token":
            if one.get("refresh_token") == "revoked":
                return self.answer(400, {"error": "invalid_grant"})
            with lock:
                email, scope = grants.get("refresh:" + one.get("refresh_token", ""),
                                          (DEFAULT_EMAIL, DEFAULT_SCOPE))
        else:
            return self.answer(400, {"error": "unsupported_grant_type"})
        with lock:
            token_counter[0] += 1
            n = token_counter[0]
            grants["fresh-%d" % n] = (email, scope)
            grants["refresh:refresh-%d" % n] = (email, scope)
        tokens = {"access_token": "fresh-%d" % n,
                  "expires_in": int(switch_value("expires_in", 3599)),
                  "refresh_token": "refresh-%d" % n, "token_type": "Bearer", "scope": scope}
        if take_switch("no_refresh_token"):
            del tokens["refresh_token"]  # as Google does when one was granted before
        return self.answer(200, tokens)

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
        hold = switch_value("hold", None)
        while isinstance(hold, str) and hold and self.path.startswith(hold):
            time.sleep(0.05)
            hold = switch_value("hold", None)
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
        if path == "/o/oauth2/v2/auth" and method == "GET":
            return self.authorize(query)
        if path == "/token" and method == "POST":
            return self.tokens(urllib.parse.parse_qs(body.decode()))
        if path == "/tokeninfo":
            access_token = query.get("access_token", [""])[0]
            if access_token == "expired":
                return self.answer(400, {"error": "invalid_token"})
            with lock:
                email, scope = grants.get(access_token, (DEFAULT_EMAIL, DEFAULT_SCOPE))
            return self.answer(200, {"email": email, "scope": scope})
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
            cycle = switch_value("page_cycle", None)
            if cycle is not None and start >= int(cycle):
                out["nextPageToken"] = str(page)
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
