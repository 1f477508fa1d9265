"""Loopback HTTPS peer of the mail-server discovery tests: answers every host
name of its certificate from route files DIR/routes/HOST.METHOD ("STATUS
DELAY_MS" line, then the body; 404 without a file) and logs each request to
DIR/requests.log. Prints "port=" and then serves until killed."""
import base64, http.server, os, socketserver, ssl, sys, threading, time

folder = sys.argv[1]
log_lock = threading.Lock()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def log_message(self, *args):
        pass
    def handle_any(self, method):
        host = self.headers.get("Host", "").split(":")[0].lower()
        n = int(self.headers.get("Content-Length", "0") or "0")
        if n:
            self.rfile.read(n)
        user = "-"
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            user = base64.b64decode(auth[6:]).decode("utf-8", "replace").split(":")[0]
        with log_lock:
            with open(os.path.join(folder, "requests.log"), "a") as log:
                log.write("%s %s %s %s\n" % (host, method, self.path, user))
        status, delay, body = 404, 0, b""
        route = os.path.join(folder, "routes", "%s.%s" % (host, method))
        if os.path.isfile(route):
            with open(route, "rb") as f:
                first, _, body = f.read().partition(b"\n")
            parts = first.split()
            status, delay = int(parts[0]), int(parts[1]) if len(parts) > 1 else 0
        if delay:
            time.sleep(delay / 1000.0)
        try:
            self.send_response(status)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
    def do_GET(self):
        self.handle_any("GET")
    def do_POST(self):
        self.handle_any("POST")

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    def handle_error(self, request, client_address):
        pass

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(folder + "/server.pem", folder + "/server.key")
s = Server(("127.0.0.1", 0), Handler)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print("port=%d" % s.server_address[1])
sys.stdout.flush()
s.serve_forever()
