"""A local HTTPS stand-in for the Microsoft identity platform's authorize and
token endpoints and the Microsoft Graph mail interface, for the Graph
service's tests and benchmark: the endpoints the service uses, answered in
their wire format from a small fixed mailbox.

    python3 graph_standin.py DIR

Serves TLS on three loopback ports and prints them:
    port=N             certificate of DIR/server.pem (127.0.0.1, localhost)
    wrong_host_port=N  certificate of DIR/other.pem (names only other.example)
    untrusted_port=N   certificate of DIR/rogue.pem (a CA nobody trusts)

Every answer echoes the request's "client-request-id"; connections are kept
alive and pipelined requests are answered in order.

Switches, read from DIR/switches (JSON) before every request and counted
down as they are used:
    {"drop": n}          close the connection after reading each of the next
                         n requests, without an answer
    {"silent": true}     read requests and never answer
    {"unauthorized": n}  answer the next n mailbox requests with the Graph
                         error object of an expired token (401)
    {"repeat_link": true}  the second folder page names itself as next page
    {"foreign_link": true} the first folder page names a page on another host
    {"cycle_link": true}   the third folder page names the second one as next
                         page: a cycle
    {"deny": true}       the authorize endpoint redirects with
                         error=access_denied
    {"scope": "..."}     the scope text of the next token answers
    {"misbehave": MODE}  every JSON answer misbehaves on the wire while the
                         switch stands (not counted down): the modes of
                         http_misbehave.py
    {"reset_mid": n}     each of the next n JSON answers is cut by a TCP
                         reset after its header and half its body
    {"idle_close": s}    a connection idle s seconds between requests is
                         closed (the server's keep-alive time-out)
Every request is appended to DIR/requests.log ("METHOD PATH TOKEN
CLIENT_PORT"). The Bearer token "expired" is always refused; the token
endpoint hands out "fresh-<n>".

Sign-in: GET /common/oauth2/v2.0/authorize with client_id, response_type=
code, redirect_uri, state and an S256 code_challenge answers 302 to the
redirect_uri with a fresh code (holding "/" and "+", so it travels
percent-encoded) and the state; a request without them is redirected with
error=invalid_request (400 without a redirect_uri). The token endpoint takes
each code once, with the client_id and redirect_uri of its authorize request
and the code_verifier of its challenge; the granted scope is the requested
one, each Graph scope behind the resource prefix "https://graph.microsoft.com/". The mailbox holds folders F0 .. F5 (pages of
2), messages m00 .. m09 and "big" (a body of DIR/big_size bytes, 10 MB
without the file), and three contacts (pages of 2).
"""
import sys
import urllib.parse

import https_standin

standin = https_standin.Folder(sys.argv[1])
lock = standin.lock
take_switch = standin.take_switch
read_switch = standin.switch_value
token_counter = [0]
# Issued authorization codes: code -> (client_id, redirect_uri, challenge, scope).
codes = {}
FOLDERS = ["F%d" % i for i in range(6)]
MESSAGES = ["m%02d" % i for i in range(10)] + ["big"]
CONTACTS = [
    {"id": "c1", "emailAddresses": [{"name": "Ann", "address": "ann@example.com"}]},
    {"id": "c2", "emailAddresses": [{"name": "Bob", "address": "bob@example.com"}]},
    {"id": "c3", "emailAddresses": [{"address": "carol@example.com"}]},
]
BASE = "/v1.0/me"


def granted(scope_text):
    """The scope a token answer grants for the requested `scope_text`."""
    override = read_switch("scope")
    if isinstance(override, str):
        return override
    out = []
    for item in scope_text.split():
        out.append(item if item in ("offline_access", "openid", "profile", "email")
                   else "https://graph.microsoft.com/" + item)
    return " ".join(out)


def big_size():
    try:
        with open(standin.file("big_size")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return 10 * 1024 * 1024


def message(mid):
    content = ("x" * big_size()) if mid == "big" else "<p>body of " + mid + "</p>"
    return {
        "id": mid,
        "createdDateTime": "2024-01-02T03:04:05Z",
        "internetMessageId": "<" + mid + "@example.com>",
        "subject": "Note " + mid,
        "from": {"emailAddress": {"name": "Ann Sender", "address": "ann@example.com"}},
        "toRecipients": [{"emailAddress": {"address": "bob@example.com"}}],
        "body": {"contentType": "html", "content": content},
    }


def error_object(code, text):
    return {"error": {"code": code, "message": text}}


class Handler(https_standin.Handler):
    folder = standin

    def answer_headers(self):
        return [("client-request-id", self.headers.get("client-request-id", ""))]

    def authorize(self, query):
        one = lambda name: (query.get(name) or [""])[0]
        target, state = one("redirect_uri"), one("state")
        if not target:
            return self.answer(400, {"error": "invalid_request",
                                     "error_description": "redirect_uri missing"})
        if (not one("client_id") or one("response_type") != "code" or not state
                or not one("code_challenge") or one("code_challenge_method") != "S256"):
            return self.redirect(target, {"error": "invalid_request", "state": state})
        if read_switch("deny"):
            return self.redirect(target, {"error": "access_denied", "state": state})
        with lock:
            token_counter[0] += 1
            code = "M.C1/code+%d" % token_counter[0]
            codes[code] = (one("client_id"), target, one("code_challenge"), one("scope"))
        return self.redirect(target, {"code": code, "state": state})

    def token(self, form):
        one = lambda name: (form.get(name) or [""])[0]
        grant = one("grant_type")
        refused = {"error": "invalid_grant", "error_description": "AADSTS70000: grant not valid"}
        if grant == "authorization_code":
            with lock:
                issued = codes.pop(one("code"), None)
            if (issued is None or issued[0] != one("client_id") or issued[1] != one("redirect_uri")
                    or https_standin.s256(one("code_verifier")) != issued[2]):
                return self.answer(400, refused)
        elif grant == "refresh_token":
            if one("refresh_token") in ("", "revoked"):
                return self.answer(400, refused)
        else:
            return self.answer(400, {"error": "unsupported_grant_type"})
        with lock:
            token_counter[0] += 1
            n = token_counter[0]
        return self.answer(200, {"token_type": "Bearer", "scope": granted(one("scope")),
                                 "expires_in": 3599, "access_token": "fresh-%d" % n,
                                 "refresh_token": "refresh-%d" % n})

    def link(self, path):
        # The listener's own address: the client's Host header carries no
        # port.
        return "https://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def handle_one(self, method):
        taken = self.take_request(method)
        if taken is None:
            return
        body, token = taken
        path, _, query_text = self.path.partition("?")
        query = urllib.parse.parse_qs(query_text.lstrip("?"))
        if path == "/common/oauth2/v2.0/authorize" and method == "GET":
            return self.authorize(query)
        if path == "/common/oauth2/v2.0/token" and method == "POST":
            return self.token(urllib.parse.parse_qs(body.decode()))
        if not path.startswith(BASE):
            return self.answer(404, error_object("ResourceNotFound", "no such endpoint"))
        if token == "expired" or token == "-" or take_switch("unauthorized"):
            return self.answer(401, error_object("InvalidAuthenticationToken",
                                                 "Access token has expired or is not yet valid."))
        rest = path[len(BASE):]
        if rest in ("", "/"):
            return self.answer(200, {"userPrincipalName": "user@example.com"})
        if rest == "/mailFolders":
            skip = int(query.get("$skip", ["0"])[0] or 0)
            out = {"value": [{"id": f, "displayName": f, "totalItemCount": 3}
                             for f in FOLDERS[skip:skip + 2]]}
            if skip == 0 and take_switch("foreign_link"):
                out["@odata.nextLink"] = "https://other.example/v1.0/me/mailFolders?%24skip=2"
            elif skip == 2 and take_switch("repeat_link"):
                out["@odata.nextLink"] = self.link(self.path)
            elif skip == 4 and take_switch("cycle_link"):
                out["@odata.nextLink"] = self.link(BASE + "/mailFolders?%24skip=2")
            elif skip + 2 < len(FOLDERS):
                out["@odata.nextLink"] = self.link(BASE + "/mailFolders?%24skip=" + str(skip + 2))
            return self.answer(200, out)
        if rest.startswith("/mailFolders/"):
            fid = rest[len("/mailFolders/"):]
            if fid not in FOLDERS:
                return self.answer(404, error_object("ErrorItemNotFound", "folder not found"))
            return self.answer(200, {"id": fid, "displayName": fid, "totalItemCount": 3})
        if rest == "/sendMail" and method == "POST":
            standin.append("sent.log", body.decode())
            return self.answer(202, None)
        if rest.startswith("/messages/"):
            mid = rest[len("/messages/"):]
            if mid not in MESSAGES:
                return self.answer(404, error_object("ErrorItemNotFound", "message not found"))
            if method == "PATCH":
                return self.answer(200, {"id": mid, "isRead": True})
            return self.answer(200, message(mid))
        if rest == "/contacts":
            skip = int(query.get("$skip", ["0"])[0] or 0)
            out = {"value": CONTACTS[skip:skip + 2]}
            if skip + 2 < len(CONTACTS):
                out["@odata.nextLink"] = self.link(BASE + "/contacts?%24skip=" + str(skip + 2))
            return self.answer(200, out)
        return self.answer(404, error_object("ResourceNotFound", "no such endpoint"))

    def do_PATCH(self):
        self.handle_one("PATCH")


https_standin.run(standin, Handler)
