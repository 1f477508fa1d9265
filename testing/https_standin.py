"""What the loopback HTTPS stand-ins of the mail services share
(gmail_standin.py, graph_standin.py): the folder with its switches and
request log, the request handler's common steps, and the three TLS
listeners with the start lines they print.

    standin = https_standin.Folder(sys.argv[1])

    class Handler(https_standin.Handler):
        folder = standin
        def handle_one(self, method):
            taken = self.take_request(method)
            if taken is None:
                return           # "silent" or "drop" took the request
            body, token = taken
            ...
            return self.answer(200, {...})

    https_standin.run(standin, Handler)

Switches, read from DIR/switches (JSON) before every request; a number is
counted down as it is used, true stands until the test takes it away:
    {"drop": n}          close the connection after reading each of the next
                         n requests, without an answer
    {"silent": true}     read requests and never answer
    {"misbehave": MODE}  every JSON answer misbehaves on the wire while the
                         switch stands (not counted down): the modes of
                         http_misbehave.py
    {"reset_mid": n}     each of the next n JSON answers is cut by a TCP
                         reset after its header and half its body
    {"idle_close": s}    a connection that waits s seconds (a number) for its
                         next request is closed, as a server's keep-alive
                         time-out does (read when the wait begins, not
                         counted down)
Every request is appended to DIR/requests.log ("METHOD PATH TOKEN
CLIENT_PORT").

The listeners (printed as NAME=PORT, one a line, then served until the
process is killed):
    port=N             certificate of DIR/server.pem (127.0.0.1, localhost)
    wrong_host_port=N  certificate of DIR/other.pem (names only other.example)
    untrusted_port=N   certificate of DIR/rogue.pem (a CA nobody trusts)
"""
import base64
import hashlib
import http.server
import http_misbehave
import json
import os
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse


class Folder:
    """The stand-in's folder: its switches and logs. `lock` also serves the
    stand-in's own shared state."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def file(self, name):
        return os.path.join(self.path, name)

    def take_switch(self, name):
        """Counts a switch down; True when it applies to this request."""
        path = self.file("switches")
        with self.lock:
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

    def switch_value(self, name, default=None):
        """A switch's value as it stands (not counted down)."""
        try:
            with open(self.file("switches")) as f:
                return json.load(f).get(name, default)
        except (OSError, ValueError):
            return default

    def append(self, name, line):
        """Appends one line to a log file of the folder."""
        with self.lock:
            with open(self.file(name), "a") as f:
                f.write(line + "\n")


def s256(verifier):
    """The PKCE S256 challenge of a code verifier."""
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


class Handler(http.server.BaseHTTPRequestHandler):
    """The steps every stand-in request goes through; a stand-in sets
    `folder` and writes handle_one(method)."""
    protocol_version = "HTTP/1.1"
    # Header and body leave in separate writes; without this the body would
    # wait for the client's delayed acknowledgement (about 40 ms).
    disable_nagle_algorithm = True
    folder = None

    def log_message(self, *args):
        pass

    def answer_headers(self):
        """Headers every answer carries besides its type and length."""
        return []

    def handle_one_request(self):
        # The wait for the next request ends after "idle_close" seconds; the
        # base class closes the connection when it does.
        idle = self.folder.switch_value("idle_close")
        timed = isinstance(idle, (int, float)) and not isinstance(idle, bool) and idle > 0
        self.connection.settimeout(float(idle) if timed else None)
        super().handle_one_request()

    def parse_request(self):
        # The idle time-out covers only the wait for a request line.
        self.connection.settimeout(None)
        return super().parse_request()

    def answer(self, code, body):
        """Answers with `body` as JSON (None: an empty body)."""
        data = b"" if body is None else json.dumps(body).encode()
        extra = self.answer_headers()
        if self.folder.take_switch("reset_mid"):
            return http_misbehave.answer(
                self, "reset_mid", code, data, "".join("%s: %s\r\n" % h for h in extra),
                lambda: False)
        mode = self.folder.switch_value("misbehave")
        if isinstance(mode, str):
            return http_misbehave.answer(
                self, mode, code, data, "".join("%s: %s\r\n" % h for h in extra),
                lambda: self.folder.switch_value("misbehave") == mode)
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, target, params):
        """302 to `target` with `params` added to its query."""
        sep = "&" if "?" in target else "?"
        self.send_response(302)
        self.send_header("Location", target + sep + urllib.parse.urlencode(params))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def wait_held(self):
        """A stand-in may hold a request here before it is answered."""

    def take_request(self, method):
        """Reads the request's body and logs the request; (body, bearer
        token or "-"), or None when the "silent" or "drop" switch took the
        request (the connection is closed)."""
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        auth = self.headers.get("Authorization", "")
        token = auth[7:] if auth.startswith("Bearer ") else "-"
        self.folder.append("requests.log",
                           "%s %s %s %d" % (method, self.path, token, self.client_address[1]))
        if self.folder.take_switch("silent"):
            while self.folder.take_switch("silent"):
                time.sleep(0.2)
            self.close_connection = True
            return None
        self.wait_held()
        if self.folder.take_switch("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return None
        return body, token

    def handle_one(self, method):
        raise NotImplementedError

    def do_GET(self):
        self.handle_one("GET")

    def do_POST(self):
        self.handle_one("POST")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def serve(handler, cert=None, key=None):
    """A loopback listener on a free port served by a thread of its own, TLS
    with `cert` and `key` (paths) when given; its port."""
    server = Server(("127.0.0.1", 0), handler)
    if cert is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def run(folder, handler):
    """Starts the three listeners, prints their ports, serves until killed."""
    ports = [("port", serve(handler, folder.file("server.pem"), folder.file("server.key"))),
             ("wrong_host_port", serve(handler, folder.file("other.pem"), folder.file("other.key"))),
             ("untrusted_port", serve(handler, folder.file("rogue.pem"), folder.file("rogue.key")))]
    for name, port in ports:
        print("%s=%d" % (name, port), flush=True)
    while True:
        time.sleep(3600)
