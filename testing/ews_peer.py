"""A loopback Exchange Web Services stand-in for the EWS tests, over TLS.

Every POST must pass a real NTLM exchange (Type 1 -> 401 with a Type 2
challenge -> Type 3 whose NTLMv2 response is checked against the account's
password); the SOAP body is then parsed with ElementTree and answered.

Accounts (login, password, domain, mailbox the server names):
  alice    "pa:ss w0rd"  CORP  alice@example.test   normal mailbox
  ALIcase  "case"        ""    Alice@Example.TEST   mailbox in another letter case
  bob      "bobpw"       CORP  other@example.test   another mailbox
  "co:lon" "colon"       CORP  colon@example.test   a colon in the login
  broken   "broken"      CORP  -                    every answer is HTTP 500
  silent   "silent"      CORP  -                    never answers after sign-in
  halfway  "halfway"     CORP  -                    answers FindFolder, never ConvertId
  carol    "carolpw"     CORP  carol@example.test   contacts: page 2 is ErrorAccessDenied
  dave     "davepw"      CORP  dave@example.test    contacts: page 2 names page 1 as next
  erin     "erinpw"      CORP  erin@example.test    contacts: page 3 names page 2 as next
  fay      "faypw"       CORP  fay@example.test     contacts: page 1 holds only a distribution
                                                    list
  huge     "huge"        CORP  -                    answers 200 with a Content-Length of
                                                    2000000000 and a trickle of bytes
  endless  "endless"     CORP  -                    answers 200 with a chunked body that
                                                    never ends
A request to a path holding "huge401" gets its NTLM challenge (the 401 of the
Type 1 step) with a Content-Length of 2000000000, sent as fast as it goes.
A CreateItem whose subject contains "deny" fails with ErrorAccessDenied, one
with "warn" answers Warning. A request whose body holds "drop-unanswered" is
read and counted, and its connection is closed without an answer. A request whose body holds
"reauth-401" and that comes on a signed-in connection without an NTLM step is read whole and
answered 401 "WWW-Authenticate: NTLM" (the connection's sign-in forgotten), as a server does
that asks a kept connection to sign in again; GET /reauth gives how many were. GET /last gives, as JSON, the outline of the last
CreateItem ([depth, prefixed tag, attributes, text] per element in document
order); GET /count the number of SOAP requests that passed sign-in; GET /op the outline of the
last request of any other operation.
Receiving (alice's mailbox, MAILBOX below): a deep FindFolder finds folders by their
exact display name ("Twin" twice, "Huge" with a count past 32 bits, "NoCount"
without TotalCount); a shallow one lists the children of "inbox"/"fid-inbox";
FindItem searches answer "msg-1", a calendar item and "msg-2" (a query holding
"nohits" none, "denied" ErrorAccessDenied); FindItem on "contacts" pages 2 contacts
at a time (bob's answer is an Error); GetItem serves MIME for "msg-1", Warning for
"warn-1", no MimeContent for "nomime", a MIME text the decoder refuses for "badmime"
(comments nested 200 deep), ErrorItemNotFound otherwise; GetFolder gives the folder of a
FolderId of MAILBOX or of the distinguished id "inbox"; UpdateItem of
"deny" fails with ErrorAccessDenied. The display name "Slow" and the item "slow" are
answered after 5 s.
Prints "port=" and serves until killed."""
import base64, hashlib, hmac, http.server, json, os, socketserver, ssl, struct, sys, threading, time
import xml.etree.ElementTree as ET

folder = sys.argv[1]
ACCOUNTS = {
    "alice": ("pa:ss w0rd", "CORP", "alice@example.test"),
    "ALIcase": ("case", "", "Alice@Example.TEST"),
    "bob": ("bobpw", "CORP", "other@example.test"),
    "co:lon": ("colon", "CORP", "colon@example.test"),
    "broken": ("broken", "CORP", ""),
    "silent": ("silent", "CORP", ""),
    "halfway": ("halfway", "CORP", ""),
    "carol": ("carolpw", "CORP", "carol@example.test"),
    "dave": ("davepw", "CORP", "dave@example.test"),
    "erin": ("erinpw", "CORP", "erin@example.test"),
    "fay": ("faypw", "CORP", "fay@example.test"),
    "huge": ("huge", "CORP", ""),
    "endless": ("endless", "CORP", ""),
}
NS = {"http://schemas.xmlsoap.org/soap/envelope/": "soap",
      "http://schemas.microsoft.com/exchange/services/2006/messages": "m",
      "http://schemas.microsoft.com/exchange/services/2006/types": "t"}
state = {"last": [], "count": 0, "op": [], "reauth": 0}
lock = threading.Lock()


def md4(data):
    try:
        return hashlib.new("md4", data).digest()
    except ValueError:
        pass
    # RFC 1320, for OpenSSL builds without MD4.
    def rol(x, n):
        x &= 0xFFFFFFFF
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF
    msg = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[off:off + 64])
        a, b, c, d = h
        F = lambda x_, y, z: (x_ & y) | (~x_ & z)
        G = lambda x_, y, z: (x_ & y) | (x_ & z) | (y & z)
        H = lambda x_, y, z: x_ ^ y ^ z
        for i in range(16):
            k, s = i, (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, rol(a + F(b, c, d) + x[k], s), b, c
        for i in range(16):
            k, s = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, rol(a + G(b, c, d) + x[k] + 0x5A827999, s), b, c
        for i in range(16):
            k = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i]
            s = (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, rol(a + H(b, c, d) + x[k] + 0x6ED9EBA1, s), b, c
        h = [(v + n) & 0xFFFFFFFF for v, n in zip(h, (a, b, c, d))]
    return struct.pack("<4I", *h)


def av_pairs():
    def av(kind, text):
        raw = text.encode("utf-16-le")
        return struct.pack("<HH", kind, len(raw)) + raw
    return av(2, "CORP") + av(1, "EWSPEER") + struct.pack("<HH", 0, 0)


FLAGS = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000


def type2(challenge):
    target = "CORP".encode("utf-16-le")
    info = av_pairs()
    head = 48
    msg = b"NTLMSSP\0" + struct.pack("<I", 2)
    msg += struct.pack("<HHI", len(target), len(target), head)
    msg += struct.pack("<I", FLAGS) + challenge + b"\0" * 8
    msg += struct.pack("<HHI", len(info), len(info), head + len(target))
    return msg + target + info


def field(msg, at):
    length, _, offset = struct.unpack("<HHI", msg[at:at + 8])
    if offset + length > len(msg):
        raise ValueError("field out of range")
    return msg[offset:offset + length]


def check_type3(msg, challenge):
    """The login of a Type 3 message whose NTLMv2 answer is right, else None."""
    if msg[:8] != b"NTLMSSP\0" or struct.unpack("<I", msg[8:12])[0] != 3:
        return None
    nt = field(msg, 20)
    domain = field(msg, 28).decode("utf-16-le")
    user = field(msg, 36).decode("utf-16-le")
    account = ACCOUNTS.get(user)
    if account is None or len(nt) < 48 or domain != account[1]:
        return None
    nt_hash = md4(account[0].encode("utf-16-le"))
    v2_hash = hmac.new(nt_hash, (user.upper() + domain).encode("utf-16-le"), "md5").digest()
    proof = hmac.new(v2_hash, challenge + nt[16:], "md5").digest()
    return user if hmac.compare_digest(proof, nt[:16]) else None


def outline(element, depth, out):
    tag = element.tag
    if tag.startswith("{"):
        uri, local = tag[1:].split("}", 1)
        tag = NS.get(uri, "?") + ":" + local
    out.append([depth, tag, dict(sorted(element.attrib.items())), element.text or ""])
    for child in element:
        outline(child, depth + 1, out)


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
            '<s:Header><h:ServerVersionInfo xmlns:h="http://schemas.microsoft.com/exchange/services/2006/types" '
            'MajorVersion="15"/></s:Header>'
            '<s:Body xmlns:m="http://schemas.microsoft.com/exchange/services/2006/messages" '
            'xmlns:t="http://schemas.microsoft.com/exchange/services/2006/types">' + inner +
            '</s:Body></s:Envelope>').encode()


T = "{http://schemas.microsoft.com/exchange/services/2006/types}"
M = "{http://schemas.microsoft.com/exchange/services/2006/messages}"
# (id, display name, total count or None, parent id)
MAILBOX = [("fid-inbox", "Inbox", 3, "msgfolderroot"), ("fid-suba", "Sub A", 1, "fid-inbox"),
           ("fid-subb", "Sub <B>", 0, "fid-inbox"), ("fid-twin1", "Twin", 7, "msgfolderroot"),
           ("fid-twin2", "Twin", 9, "fid-inbox"), ("fid-huge", "Huge", 5000000000, "msgfolderroot"),
           ("fid-nocount", "NoCount", None, "msgfolderroot")]
CONTACTS = [("Ann", [("EmailAddress1", "ann@example.test"), ("EmailAddress2", "ann2@example.test")],
             [("MobilePhone", "+1 555 0100")]),
            ("Ben", [], []), ("Cy", [(None, "cy@example.test")], []),
            ("Dee", [("EmailAddress1", "dee@example.test")], [(None, "12")]), ("Eve", [], [])]
MIME = ("From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nSubject: Hello EWS\r\n"
        "Message-ID: <m1@example.test>\r\nDate: Tue, 19 May 2020 10:00:00 +0000\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nbody text\r\n")


def message(op, klass, code, inner=""):
    return envelope('<m:%sResponse><m:ResponseMessages><m:%sResponseMessage ResponseClass="%s">'
                    '<m:ResponseCode>%s</m:ResponseCode>%s</m:%sResponseMessage></m:ResponseMessages>'
                    '</m:%sResponse>' % (op, op, klass, code, inner, op, op))


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def folder_xml(entry):
    fid, name, total, _ = entry
    count = "" if total is None else "<t:TotalCount>%d</t:TotalCount>" % total
    return ('<t:Folder><t:FolderId Id="%s"/><t:DisplayName>%s</t:DisplayName>%s</t:Folder>'
            % (fid, esc(name), count))


def answer_receive(user, name, operation):
    """The answer of a receiving operation, or None for the sign-in and send ones."""
    parent = operation.find(M + "ParentFolderIds")
    parent_id = parent[0].get("Id") if parent is not None and len(parent) else ""
    if name == "FindFolder" and operation.get("Traversal") == "Deep":
        wanted = operation.find(".//" + T + "Constant").get("Value")
        if wanted == "Slow":
            time.sleep(5)
        found = "".join(folder_xml(f) for f in MAILBOX if f[1] == wanted)
        return message("FindFolder", "Success", "NoError",
                       '<m:RootFolder><t:Folders>%s</t:Folders></m:RootFolder>' % found)
    if name == "FindFolder" and parent_id != "msgfolderroot":
        parent_id = {"inbox": "fid-inbox"}.get(parent_id, parent_id)
        if parent_id not in [f[0] for f in MAILBOX]:
            return message("FindFolder", "Error", "ErrorFolderNotFound")
        found = "".join(folder_xml(f) for f in MAILBOX if f[3] == parent_id)
        return message("FindFolder", "Success", "NoError",
                       '<m:RootFolder><t:Folders>%s</t:Folders></m:RootFolder>' % found)
    if name == "GetFolder":
        ident = operation.find(M + "FolderIds")[0]
        fid = ident.get("Id")
        if ident.tag == T + "DistinguishedFolderId":
            fid = {"inbox": "fid-inbox"}.get(fid)
        found = [f for f in MAILBOX if f[0] == fid]
        if not found:
            return message("GetFolder", "Error", "ErrorFolderNotFound")
        return message("GetFolder", "Success", "NoError", "<m:Folders>%s</m:Folders>" % folder_xml(found[0]))
    if name == "FindItem" and parent_id == "contacts":
        page = operation.find(M + "IndexedPageItemView")
        offset = int(page.get("Offset"))
        if user == "bob" or (user == "carol" and offset > 0):
            return message("FindItem", "Error", "ErrorAccessDenied" if user == "carol" else "ErrorFolderNotFound")
        items = ""
        if offset == 0:
            items += '<t:DistributionList><t:DisplayName>List</t:DisplayName></t:DistributionList>'
        # fay's first page is the list alone; her contacts start on page 2.
        shown = [] if user == "fay" and offset == 0 else CONTACTS[offset:offset + 2]
        for display, mails, phones in shown:
            items += '<t:Contact><t:DisplayName>%s</t:DisplayName>' % display
            for tag, entries in (("EmailAddresses", mails), ("PhoneNumbers", phones)):
                if entries:
                    items += "<t:%s>%s</t:%s>" % (tag, "".join(
                        '<t:Entry%s>%s</t:Entry>' % ('' if k is None else ' Key="%s"' % k, v)
                        for k, v in entries), tag)
            items += '</t:Contact>'
        last = offset + 2 >= len(CONTACTS)
        following = 0 if user == "dave" and offset == 2 else offset + 2
        if user == "erin" and offset == 4:
            following, last = 2, False  # an offset asked for before, not 0
        return message("FindItem", "Success", "NoError",
                       '<m:RootFolder IndexedPagingOffset="%d" TotalItemsInView="%d" '
                       'IncludesLastItemInRange="%s"><t:Items>%s</t:Items></m:RootFolder>'
                       % (following, len(CONTACTS), "true" if last else "false", items))
    if name == "FindItem":
        query = operation.findtext(M + "QueryString") or ""
        if "denied" in query:
            return message("FindItem", "Error", "ErrorAccessDenied")
        items = "" if "nohits" in query else (
            '<t:Message><t:ItemId Id="msg-1"/></t:Message><t:CalendarItem><t:ItemId Id="cal-1"/>'
            '</t:CalendarItem><t:Message><t:ItemId Id="msg-2"/></t:Message>')
        return message("FindItem", "Success", "NoError",
                       '<m:RootFolder><t:Items>%s</t:Items></m:RootFolder>' % items)
    if name == "GetItem":
        item = operation.find(".//" + T + "ItemId").get("Id")
        if item == "slow":
            time.sleep(5)
        mime = base64.b64encode(MIME.encode()).decode()
        if item in ("msg-1", "warn-1"):
            return message("GetItem", "Success" if item == "msg-1" else "Warning", "NoError",
                           '<m:Items><t:Message><t:MimeContent CharacterSet="UTF-8">%s</t:MimeContent>'
                           '<t:ItemId Id="%s"/><t:Subject>not this</t:Subject></t:Message></m:Items>'
                           % (mime, item))
        if item == "badmime":
            bad = "From: " + "(" * 200 + ")" * 200 + " ann@example.test\r\n\r\nbody\r\n"
            return message("GetItem", "Success", "NoError",
                           '<m:Items><t:Message><t:MimeContent CharacterSet="UTF-8">%s</t:MimeContent>'
                           '<t:ItemId Id="badmime"/></t:Message></m:Items>'
                           % base64.b64encode(bad.encode()).decode())
        if item == "nomime":
            return message("GetItem", "Success", "NoError",
                           '<m:Items><t:Message><t:ItemId Id="nomime"/></t:Message></m:Items>')
        return message("GetItem", "Error", "ErrorItemNotFound")
    if name == "UpdateItem":
        item = operation.find(".//" + T + "ItemId").get("Id")
        if item == "deny":
            return message("UpdateItem", "Error", "ErrorAccessDenied")
        return message("UpdateItem", "Success", "NoError", "<m:Items/>")
    return None


def answer_soap(user, body):
    root = ET.fromstring(body)
    operation = root.find("{http://schemas.xmlsoap.org/soap/envelope/}Body")[0]
    name = operation.tag.split("}", 1)[1]
    if name != "CreateItem":
        out = []
        outline(operation, 0, out)
        with lock:
            state["op"] = out
    receive = answer_receive(user, name, operation)
    if receive is not None:
        return receive
    if name == "FindFolder":
        return envelope(
            '<m:FindFolderResponse><m:ResponseMessages><m:FindFolderResponseMessage ResponseClass="Success">'
            '<m:ResponseCode>NoError</m:ResponseCode><m:RootFolder TotalItemsInView="2">'
            '<t:Folders><t:SearchFolder><t:FolderId Id="search-1"/></t:SearchFolder>'
            '<t:Folder><t:FolderId Id="root-%s" ChangeKey="x"/><t:DisplayName>Top of Information Store'
            '</t:DisplayName></t:Folder></t:Folders></m:RootFolder>'
            '</m:FindFolderResponseMessage></m:ResponseMessages></m:FindFolderResponse>' % len(user))
    if name == "ConvertId":
        if user == "halfway":
            time.sleep(60)
        alt = operation.find(".//{http://schemas.microsoft.com/exchange/services/2006/types}AlternateId")
        if alt is None or alt.get("Id") != "root-%d" % len(user) or alt.get("Format") != "EwsId":
            return envelope('<m:ConvertIdResponse><m:ResponseMessages><m:ConvertIdResponseMessage '
                            'ResponseClass="Error"><m:ResponseCode>ErrorInvalidIdMalformed</m:ResponseCode>'
                            '</m:ConvertIdResponseMessage></m:ResponseMessages></m:ConvertIdResponse>')
        return envelope(
            '<m:ConvertIdResponse><m:ResponseMessages><m:ConvertIdResponseMessage ResponseClass="Success">'
            '<m:ResponseCode>NoError</m:ResponseCode><m:AlternateId xmlns:q="http://x" Format="OwaId" '
            'Id="owa-1" Mailbox="%s"/></m:ConvertIdResponseMessage></m:ResponseMessages>'
            '</m:ConvertIdResponse>' % ACCOUNTS[user][2])
    if name == "CreateItem":
        out = []
        outline(operation, 0, out)
        with lock:
            state["last"] = out
        subject = operation.find(".//{http://schemas.microsoft.com/exchange/services/2006/types}Subject")
        text = subject.text or "" if subject is not None else ""
        klass, code = "Success", "NoError"
        if "deny" in text:
            klass, code = "Error", "ErrorAccessDenied"
        elif "warn" in text:
            klass = "Warning"
        return envelope('<m:CreateItemResponse><m:ResponseMessages><m:CreateItemResponseMessage '
                        'ResponseClass="%s"><m:ResponseCode>%s</m:ResponseCode><m:Items/>'
                        '</m:CreateItemResponseMessage></m:ResponseMessages></m:CreateItemResponse>'
                        % (klass, code))
    return envelope('<s:Fault><faultcode>s:Client</faultcode></s:Fault>')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def trickle(self, head, piece, pause=0.1):
        """Sends `head`, then `piece` every `pause` seconds until the client
        goes."""
        self.close_connection = True
        try:
            self.wfile.write(head)
            while True:
                self.wfile.write(piece)
                if pause:
                    time.sleep(pause)
        except OSError:
            pass

    def do_GET(self):
        with lock:
            if self.path == "/last":
                self.answer(200, json.dumps(state["last"]).encode())
            elif self.path == "/op":
                self.answer(200, json.dumps(state["op"]).encode())
            elif self.path == "/count":
                self.answer(200, str(state["count"]).encode())
            elif self.path == "/reauth":
                self.answer(200, str(state["reauth"]).encode())
            else:
                self.answer(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        auth = self.headers.get("Authorization", "")
        user = getattr(self, "ntlm_user", None)
        if auth.startswith("NTLM "):
            try:
                msg = base64.b64decode(auth[5:])
            except ValueError:
                msg = b""
            kind = struct.unpack("<I", msg[8:12])[0] if len(msg) >= 12 else 0
            if kind == 1:
                self.challenge = os.urandom(8)
                if "huge401" in self.path:
                    return self.trickle(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " +
                                        base64.b64encode(type2(self.challenge)) +
                                        b"\r\nContent-Length: 2000000000\r\n\r\n", b"x" * 65536, 0)
                self.answer(401, b"", [("WWW-Authenticate",
                                        "NTLM " + base64.b64encode(type2(self.challenge)).decode())])
                return
            try:
                user = check_type3(msg, getattr(self, "challenge", b""))
            except (ValueError, struct.error, UnicodeDecodeError):
                user = None
            self.challenge = None
            self.ntlm_user = user
        if user is not None and not auth.startswith("NTLM ") and b"reauth-401" in body:
            with lock:
                state["reauth"] += 1
            self.ntlm_user = user = None
        if user is None:
            self.answer(401, b"", [("WWW-Authenticate", "NTLM")])
            return
        with lock:
            state["count"] += 1
        if b"drop-unanswered" in body:
            self.close_connection = True
            return
        if user == "broken":
            self.answer(500, b"internal error")
            return
        if user == "silent":
            time.sleep(60)
            return
        if user == "huge":
            return self.trickle(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                                b"Content-Length: 2000000000\r\n\r\n", b"x" * 1024)
        if user == "endless":
            return self.trickle(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                                b"Transfer-Encoding: chunked\r\n\r\n",
                                b"400\r\n" + b"x" * 1024 + b"\r\n")
        try:
            reply = answer_soap(user, body)
        except ET.ParseError as error:
            self.answer(400, str(error).encode())
            return
        self.answer(200, reply, [("Content-Type", "text/xml; charset=utf-8"),
                                 ("Set-Cookie", "exchangecookie=secret-cookie")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(folder + "/server.pem", folder + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port=%d" % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
