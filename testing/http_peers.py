"""Loopback HTTP peers for the HTTP client tests: a plain server, a TLS server
(certificate from the CA made by http_peers.sh) and an NTLM stub over TLS that
answers 401 with "WWW-Authenticate: NTLM" and records the Authorization it got.
Two paths misbehave on the wire until the client goes: "/huge-401" answers
401 "WWW-Authenticate: NTLM" with a Content-Length of 2000000000 and then a
trickle of body bytes; "/endless" answers 200 with a chunked body that never
ends, a chunk every 0.1 s.
Prints "plain_port=", "tls_port=", "ntlm_port=" and then serves until killed."""
import http.server, sys, time

import https_standin

folder = sys.argv[1]
ntlm_seen = []

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def misbehave(self):
        try:
            if self.path.startswith("/huge-401"):
                self.wfile.write(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM\r\n"
                                 b"Content-Length: 2000000000\r\n\r\n")
                while True:
                    self.wfile.write(b"x" * 1024)
                    time.sleep(0.1)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            while True:
                self.wfile.write(b"400\r\n" + b"x" * 1024 + b"\r\n")
                time.sleep(0.1)
        except OSError:
            self.close_connection = True
    def do_GET(self):
        if self.path.startswith("/huge-401") or self.path.startswith("/endless"):
            return self.misbehave()
        if self.path.startswith("/slow"):
            time.sleep(5)
        if self.path.startswith("/ntlm"):
            auth = self.headers.get("Authorization", "")
            ntlm_seen.append(auth)
            self.answer(401, b"", [("WWW-Authenticate", "NTLM")])
            return
        if self.path.startswith("/ntlm-log"):
            pass
        body = ("GET %s\n%s" % (self.path, self.headers.get("X-Test", ""))).encode()
        if self.path.startswith("/seen"):
            body = "\n".join(ntlm_seen).encode()
        self.answer(200, body, [("X-Reply", "yes")])
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(n)
        if self.path.startswith("/huge-401") or self.path.startswith("/endless"):
            return self.misbehave()
        self.answer(201, b"POST " + data)

plain = https_standin.serve(Handler)
tls = https_standin.serve(Handler, folder + "/server.pem", folder + "/server.key")
print("plain_port=%d" % plain)
print("tls_port=%d" % tls)
sys.stdout.flush()
while True:
    time.sleep(3600)
