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
    {"reset_mid": n}     each of the next n JSON answers is cut by a TCP
                         reset after its header and half its body
    {"idle_close": s}    a connection idle s seconds between requests is
                         closed (the server's keep-alive time-out)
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
page named by its offset. The message "big-N" (N a byte count up to 512 MiB)
is one of N bytes of HTML in lines of 76 characters, made on each request,
for the memory figures of large fetches.
"""
import json
import sys
import time
import urllib.parse
import base64

import https_standin

standin = https_standin.Folder(sys.argv[1])
lock = standin.lock
take_switch = standin.take_switch
switch_value = standin.switch_value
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


def b64url(text):
    return base64.urlsafe_b64encode(text.encode()).decode().rstrip("=")


def big_message(mid, size):
    line = ("<p>line of a large message " + "x" * 76)[:74] + "\r\n"
    html = (line * (size // len(line) + 1))[:size]
    out = message(mid)
    out["payload"]["parts"][1]["body"] = {"size": size, "data": b64url(html)}
    return out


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


class Handler(https_standin.Handler):
    folder = standin

    def wait_held(self):
        hold = switch_value("hold", None)
        while isinstance(hold, str) and hold and self.path.startswith(hold):
            time.sleep(0.05)
            hold = switch_value("hold", None)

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
        return self.redirect(one["redirect_uri"],
                             {"code": code, "state": one["state"], "scope": one["scope"]})

    def tokens(self, form):
        one = {k: v[0] for k, v in form.items()}
        grant = one.get("grant_type")
        email, scope = DEFAULT_EMAIL, DEFAULT_SCOPE
        if grant == "authorization_code":
            with lock:
                asked = codes.pop(one.get("code", ""), None)  # a code works once
            verifier = one.get("code_verifier", "")
            challenge = https_standin.s256(verifier)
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
        taken = self.take_request(method)
        if taken is None:
            return
        body, token = taken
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
            standin.append("sent.log", json.loads(body)["raw"])
            return self.answer(200, {"id": "sent-1", "labelIds": ["SENT"]})
        if path.startswith(base + "/messages/"):
            rest = path[len(base) + 10:]
            if rest.endswith("/modify") and method == "POST":
                mid = rest[:-7]
                if mid not in MESSAGES:
                    return self.answer(404, {"error": {"code": 404}})
                return self.answer(200, {"id": mid, "labelIds": ["INBOX"]})
            if rest.startswith("big-") and rest[4:].isdigit() and int(rest[4:]) <= 512 << 20:
                return self.answer(200, big_message(rest, int(rest[4:])))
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


https_standin.run(standin, Handler)
