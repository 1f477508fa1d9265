"""Answers that misbehave on the wire, for the loopback HTTPS stand-ins
(graph_standin.py, gmail_standin.py): a stand-in whose "misbehave" switch
names a mode writes its answer through answer() instead of its own code.

Modes (the ones that stall end, and close the connection, once `stands()`
is false, i.e. once the test changed the switch):
    "slow"             the answer one byte every 0.5 s
    "half"             all but the last half of the body, then nothing
    "huge_length"      Content-Length 2000000000, the body, then nothing
    "bad_status"       a status line that is no status line, then nothing
    "endless"          a chunked body that never ends
    "continue"         "100 Continue" before the answer (kept alive)
    "close_delimited"  the answer with "Connection: close" and no length,
                       ended by close_notify and the close
    "reset_mid"        the header and half the body, then a TCP reset
    "close_notify_mid_chunk"  a chunked answer cut inside its chunk by
                       close_notify and the close
    "redirect"         302 to https://other.example/ with an empty body
    "too_many"         429 with Retry-After and an error object
"""
import json
import socket
import struct
import time


def answer(handler, mode, code, data, extra_headers, stands):
    reason = handler.responses.get(code, ("Answer",))[0]
    head = ("HTTP/1.1 %d %s\r\nContent-Type: application/json; charset=UTF-8\r\n%s"
            % (code, reason, extra_headers)).encode()
    whole = head + b"Content-Length: %d\r\n\r\n" % len(data) + data
    out = handler.connection

    def hold():
        while stands():
            time.sleep(0.1)

    def end_with_close_notify():
        # close_notify ends the stream; then what the client still sends
        # (pipelined requests) is read until it closes, so that the close
        # does not reset the connection before the client has read all.
        out.settimeout(2)
        try:
            out.unwrap()
        except (OSError, ValueError):
            pass
        out.settimeout(5)
        try:
            while socket.socket.recv(out, 65536):
                pass
        except (OSError, ValueError):
            pass

    try:
        if mode == "continue":
            out.sendall(b"HTTP/1.1 100 Continue\r\n\r\n" + whole)
            return
        if mode == "redirect":
            out.sendall(b"HTTP/1.1 302 Found\r\nLocation: https://other.example/\r\n"
                        b"Content-Length: 0\r\n\r\n")
            return
        if mode == "too_many":
            body = json.dumps({"error": {"code": 429, "message": "Rate Limit Exceeded"}}).encode()
            out.sendall(b"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 30\r\n"
                        b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body)
                        + body)
            return
        handler.close_connection = True
        if mode == "close_delimited":
            out.sendall(head + b"Connection: close\r\n\r\n" + data)
            end_with_close_notify()  # the end of the body
        elif mode == "close_notify_mid_chunk":
            out.sendall(head + b"Transfer-Encoding: chunked\r\n\r\n%x\r\n" % len(data)
                        + data[:len(data) // 2])
            end_with_close_notify()
        elif mode == "reset_mid":
            out.sendall(whole[:len(whole) - max(1, len(data) // 2)])
            time.sleep(0.2)
            out.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            out.close()  # a reset, not an end
            return
        elif mode == "slow":
            for i in range(len(whole)):
                if not stands():
                    break
                out.sendall(whole[i:i + 1])
                time.sleep(0.5)
        elif mode == "half":
            out.sendall(whole[:len(whole) - max(1, len(data) // 2)])
            hold()
        elif mode == "huge_length":
            out.sendall(head + b"Content-Length: 2000000000\r\n\r\n" + data)
            hold()
        elif mode == "bad_status":
            out.sendall(b"HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n")
            hold()
        elif mode == "endless":
            out.sendall(head + b"Transfer-Encoding: chunked\r\n\r\n")
            chunk = b"10000\r\n" + b"x" * 65536 + b"\r\n"
            while stands():
                out.sendall(chunk)
    except (OSError, ValueError):
        pass
    try:
        out.shutdown(socket.SHUT_RDWR)
    except (OSError, ValueError):
        pass
