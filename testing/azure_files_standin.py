"""A local stand-in for the Azure Files REST service (Azurite has none), for
the file-share storage tests: shares with quotas, files in a share's root
directory, ranges, properties and server-side copies, in the service's wire
format, with every request's SharedKey signature checked.

    python3 azure_files_standin.py DIR ACCOUNT KEY_BASE64

Serves plain HTTP on a free loopback port, path style like the storage
emulator ("/ACCOUNT/share/file"), and writes the port to DIR/port once it
listens. Every request line is appended to DIR/requests.log as
"METHOD PATH?QUERY" (a test empties the file to start a new log).

Switches, read from DIR/switches (JSON) before every request:
    {"copy_polls": n}   a copy stays "pending" for the next n property reads
                        of its target, then turns "success" (0: at once)
    {"copy_fail": true} copies end "failed"
    {"busy": n}         the next n requests are answered 503 "ServerBusy"
                        (counted down as they come)
    {"endless": "chunked"|"length"}  every GET is answered 200 with a body
                        that never ends (chunks, or a 1 TiB Content-Length),
                        until the client goes away
    {"drop": {"PUT": n, ...}}  the next n requests of that method are read
                        whole and logged, and their connection is closed
                        without an answer (counted down as they come)
    {"drop_done": {"DELETE": n, ...}}  the same, but each is carried out
                        before its connection is closed unanswered
    {"idle_close": s}   a kept connection that waits s seconds (a number)
                        for its next request is closed, as a server's
                        keep-alive time-out does (read throughout the wait,
                        not counted down)

Operations (x-ms-version 2021-08-06 semantics):
    share:  PUT ?restype=share (x-ms-share-quota), GET/HEAD ?restype=share,
            PUT ?restype=share&comp=properties (quota), DELETE ?restype=share
    file:   PUT (x-ms-type: file, x-ms-content-length) creates, PUT with
            x-ms-copy-source copies, PUT ?comp=properties resizes,
            PUT ?comp=range (x-ms-range, x-ms-write: update|clear),
            GET (whole or x-ms-range / Range), HEAD, DELETE
Any other method (POST) is logged and refused with 400.
Files are sparse: their length is kept apart from the pages written, so a
5 GiB file, also one written at its last byte, costs only those pages.
"""
import base64
import hashlib
import hmac
import http.server
import json
import os
import select
import socketserver
import sys
import threading
import time
import urllib.parse
import uuid

folder = sys.argv[1]
ACCOUNT = sys.argv[2]
KEY = base64.b64decode(sys.argv[3])
MAX_RANGE = 4 * 1024 * 1024
lock = threading.Lock()
shares = {}  # name -> {"quota": int, "files": {name: File}}


class File:
    PAGE = 1 << 16

    def __init__(self, length):
        self.length = length
        self.pages = {}  # page index -> bytearray(PAGE); pages never written read as zeros
        self.copy = None  # {"id", "status", "polls", "source"}

    def read(self, start, end):  # inclusive end, already clamped
        out = bytearray(end + 1 - start)
        at = start
        while at <= end:
            index, offset = divmod(at, File.PAGE)
            take = min(File.PAGE - offset, end + 1 - at)
            page = self.pages.get(index)
            if page is not None:
                out[at - start:at - start + take] = page[offset:offset + take]
            at += take
        return bytes(out)

    def write(self, start, body):
        done = 0
        while done < len(body):
            index, offset = divmod(start + done, File.PAGE)
            take = min(File.PAGE - offset, len(body) - done)
            page = self.pages.setdefault(index, bytearray(File.PAGE))
            page[offset:offset + take] = body[done:done + take]
            done += take

    def resize(self, length):
        self.length = length
        for index in [i for i in self.pages if i * File.PAGE >= length]:
            del self.pages[index]
        index, offset = divmod(length, File.PAGE)
        if offset and index in self.pages:
            self.pages[index][offset:] = bytes(File.PAGE - offset)

    def clone(self):
        other = File(self.length)
        other.pages = {i: bytearray(p) for i, p in self.pages.items()}
        return other


def switches():
    try:
        with open(os.path.join(folder, "switches")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def take_busy():
    """Counts the "busy" switch down; True when this request gets a 503."""
    with lock:
        current = switches()
        left = int(current.get("busy", 0))
        if left <= 0:
            return False
        current["busy"] = left - 1
        with open(os.path.join(folder, "switches"), "w") as f:
            json.dump(current, f)
        return True


def take_drop(method, switch="drop"):
    """Counts the `switch` ("drop" or "drop_done") of `method` down; True
    when this request's connection is closed unanswered."""
    with lock:
        current = switches()
        drops = current.get(switch) or {}
        left = int(drops.get(method, 0))
        if left <= 0:
            return False
        drops[method] = left - 1
        current[switch] = drops
        with open(os.path.join(folder, "switches"), "w") as f:
            json.dump(current, f)
        return True


def log(line):
    with open(os.path.join(folder, "requests.log"), "a") as f:
        f.write(line + "\n")


class Failure(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


def string_to_sign(method, raw_path, query, headers):
    def h(name):
        return headers.get(name, "")
    length = h("content-length")
    if length == "0":
        length = ""
    text = "\n".join([method, h("content-encoding"), h("content-language"), length,
                      h("content-md5"), h("content-type"), h("date"), h("if-modified-since"),
                      h("if-match"), h("if-none-match"), h("if-unmodified-since"), h("range")])
    text += "\n"
    for name in sorted(n for n in headers if n.startswith("x-ms-")):
        text += name + ":" + headers[name].strip() + "\n"
    text += "/" + ACCOUNT + raw_path
    grouped = {}
    for name, value in query:
        grouped.setdefault(name.lower(), []).append(value)
    for name in sorted(grouped):
        text += "\n" + name + ":" + ",".join(sorted(grouped[name]))
    return text


def parse_range(text, length):
    """(start, end) of "bytes=a-b"; raises Failure 416 past the end."""
    if not text.startswith("bytes="):
        raise Failure(400, "InvalidHeaderValue", "The range header is not bytes=a-b.")
    first, _, last = text[6:].partition("-")
    try:
        start = int(first)
        end = int(last) if last else length - 1
    except ValueError:
        raise Failure(400, "InvalidHeaderValue", "The range header is not bytes=a-b.")
    if start < 0 or end < start:
        raise Failure(400, "InvalidHeaderValue", "The range is empty.")
    return start, end


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        self.unanswered = False
        if getattr(self, "served", False) and not self.wait_while_idle():
            self.close_connection = True
            return
        self.served = True
        super().handle_one_request()

    def wait_while_idle(self):
        """Waits for the next request on a kept connection; False once it
        has waited "idle_close" seconds. The switch is read again while the
        wait lasts, so it also ends the wait of a connection that was kept
        before the switch was set. (The client sends one request at a time,
        so nothing of the next one is buffered yet.)"""
        began = time.monotonic()
        while True:
            ready, _, _ = select.select([self.connection], [], [], 0.05)
            if ready:
                return True
            idle = switches().get("idle_close")
            timed = isinstance(idle, (int, float)) and not isinstance(idle, bool) and idle > 0
            if timed and time.monotonic() - began >= idle:
                return False

    def answer(self, status, headers=None, body=b""):
        if self.unanswered:  # carried out, but the answer is never sent
            self.close_connection = True
            return
        self.send_response(status)
        self.send_header("x-ms-request-id", str(uuid.uuid4()))
        self.send_header("x-ms-version", "2021-08-06")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def answer_endless(self, kind):
        self.send_response(200)
        if kind == "length":
            self.send_header("Content-Length", str(1 << 40))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        chunk = b"x" * 65536
        try:
            while True:
                if kind == "length":
                    self.wfile.write(chunk)
                else:
                    self.wfile.write(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
        except OSError:
            self.close_connection = True

    def fail(self, failure):
        body = ("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>%s</Code>"
                "<Message>%s</Message></Error>" % (failure.code, failure.message)).encode()
        self.answer(failure.status, {"x-ms-error-code": failure.code,
                                     "Content-Type": "application/xml"},
                    b"" if self.command == "HEAD" else body)

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        log(self.command + " " + self.path)
        headers = {k.lower(): v for k, v in self.headers.items()}
        length = int(headers.get("content-length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        if take_drop(self.command):
            self.close_connection = True
            return
        self.unanswered = take_drop(self.command, "drop_done")
        endless = switches().get("endless")
        if endless and self.command == "GET":
            return self.answer_endless(endless)
        try:
            if take_busy():
                raise Failure(503, "ServerBusy", "The server is busy.")
            self.check_signature(url.path, query, headers)
            segments = [urllib.parse.unquote(s) for s in url.path.split("/")[1:]]
            if not segments or segments[0] != ACCOUNT:
                raise Failure(400, "InvalidUri", "The account is not in the path.")
            with lock:
                self.route(segments[1:], dict(query), headers, body)
        except Failure as failure:
            self.fail(failure)

    do_GET = do_PUT = do_HEAD = do_DELETE = do_POST = handle_any

    def check_signature(self, raw_path, query, headers):
        auth = headers.get("authorization", "")
        if not auth.startswith("SharedKey " + ACCOUNT + ":") or "x-ms-date" not in headers:
            raise Failure(403, "AuthenticationFailed", "No SharedKey of this account.")
        expected = base64.b64encode(hmac.new(
            KEY, string_to_sign(self.command, raw_path, query, headers).encode("utf-8"),
            hashlib.sha256).digest()).decode()
        if not hmac.compare_digest(expected, auth.split(":", 1)[1]):
            raise Failure(403, "AuthenticationFailed",
                          "Server failed to authenticate the request.")

    def route(self, segments, query, headers, body):
        if len(segments) == 1 and query.get("restype") == "share":
            return self.share(segments[0], query, headers)
        if len(segments) == 1 and query.get("restype") == "directory":
            return self.root_directory(segments[0])
        if len(segments) == 2 and segments[1]:
            return self.file(segments[0], segments[1], query, headers, body)
        if len(segments) > 2:
            raise Failure(404, "ParentNotFound", "The parent directory does not exist.")
        raise Failure(400, "InvalidUri", "Unsupported request.")

    def get_share(self, name):
        if name not in shares:
            raise Failure(404, "ShareNotFound", "The specified share does not exist.")
        return shares[name]

    def share(self, name, query, headers):
        method = self.command
        if method == "PUT":
            quota = int(headers.get("x-ms-share-quota", "5120"))
            if not 1 <= quota <= 5120:
                raise Failure(400, "InvalidHeaderValue", "The quota is out of range.")
            if query.get("comp") == "properties":
                self.get_share(name)["quota"] = quota
                return self.answer(200)
            if name in shares:
                raise Failure(409, "ShareAlreadyExists", "The specified share already exists.")
            shares[name] = {"quota": quota, "files": {}}
            return self.answer(201)
        if method in ("GET", "HEAD"):
            share = self.get_share(name)
            return self.answer(200, {"x-ms-share-quota": str(share["quota"])})
        if method == "DELETE":
            self.get_share(name)
            del shares[name]
            return self.answer(202)
        raise Failure(400, "UnsupportedHttpVerb", "Unsupported method.")

    def root_directory(self, name):
        self.get_share(name)
        if self.command in ("GET", "HEAD"):
            return self.answer(200)
        raise Failure(400, "UnsupportedHttpVerb", "Only the root directory exists here.")

    def file(self, share_name, name, query, headers, body):
        share = self.get_share(share_name)
        files = share["files"]
        method = self.command
        comp = query.get("comp")
        if method == "PUT" and comp is None and "x-ms-copy-source" in headers:
            return self.start_copy(files, name, headers["x-ms-copy-source"])
        if method == "PUT" and comp is None:
            if headers.get("x-ms-type", "").lower() != "file":
                raise Failure(400, "MissingRequiredHeader", "x-ms-type must be file.")
            files[name] = File(int(headers.get("x-ms-content-length", "-1")))
            if files[name].length < 0:
                raise Failure(400, "MissingRequiredHeader", "x-ms-content-length is missing.")
            return self.answer(201)
        if name not in files:
            raise Failure(404, "ResourceNotFound", "The specified resource does not exist.")
        f = files[name]
        if method == "PUT" and comp == "properties":
            if "x-ms-content-length" in headers:
                f.resize(int(headers["x-ms-content-length"]))
            return self.answer(200)
        if method == "PUT" and comp == "range":
            start, end = parse_range(headers.get("x-ms-range", ""), f.length)
            if end >= f.length:
                raise Failure(416, "InvalidRange", "The range is past the end of the file.")
            if end - start + 1 > MAX_RANGE:
                raise Failure(413, "RequestBodyTooLarge", "A range holds at most 4 MiB.")
            if headers.get("x-ms-write") == "clear":
                f.write(start, b"\0" * (end - start + 1))
            elif headers.get("x-ms-write") == "update":
                if len(body) != end - start + 1:
                    raise Failure(400, "InvalidHeaderValue", "The body is not the range.")
                f.write(start, body)
            else:
                raise Failure(400, "MissingRequiredHeader", "x-ms-write is missing.")
            return self.answer(201)
        if method in ("GET", "HEAD"):
            info = {"x-ms-type": "File", "Content-Type": "application/octet-stream"}
            if f.copy is not None:
                if f.copy["status"] == "pending":
                    if f.copy["polls"] <= 0:
                        f.copy["status"] = "success"
                    f.copy["polls"] -= 1
                info["x-ms-copy-id"] = f.copy["id"]
                info["x-ms-copy-status"] = f.copy["status"]
            wanted = headers.get("x-ms-range") or headers.get("range")
            if method == "HEAD" or wanted is None:
                info["x-ms-content-length"] = str(f.length)
                if method == "HEAD":
                    info["Content-Length"] = str(f.length)
                    self.send_response(200)
                    for k, v in info.items():
                        self.send_header(k, v)
                    self.end_headers()
                    return None
                return self.answer(200, info, f.read(0, f.length - 1) if f.length else b"")
            start, end = parse_range(wanted, f.length)
            if start >= f.length:
                raise Failure(416, "InvalidRange", "The range is past the end of the file.")
            end = min(end, f.length - 1)
            info["Content-Range"] = "bytes %d-%d/%d" % (start, end, f.length)
            return self.answer(206, info, f.read(start, end))
        if method == "DELETE":
            del files[name]
            return self.answer(202)
        raise Failure(400, "UnsupportedHttpVerb", "Unsupported method.")

    def start_copy(self, files, name, source_text):
        source = urllib.parse.urlsplit(source_text)
        segments = [urllib.parse.unquote(s) for s in source.path.split("/")[1:]]
        if len(segments) != 3 or segments[0] != ACCOUNT or segments[1] not in shares or \
                segments[2] not in shares[segments[1]]["files"]:
            raise Failure(404, "CannotVerifyCopySource", "The copy source does not exist.")
        original = shares[segments[1]]["files"][segments[2]]
        target = original.clone()
        polls = int(switches().get("copy_polls", 0))
        status = "failed" if switches().get("copy_fail") else "pending" if polls > 0 else "success"
        target.copy = {"id": str(uuid.uuid4()), "status": status, "polls": polls}
        files[name] = target
        return self.answer(202, {"x-ms-copy-id": target.copy["id"], "x-ms-copy-status": status})


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
