#!/usr/bin/env python3
"""A small HTTP server for the client tests, speaking raw bytes so that tests see exactly what
the client sent and can get answers no well-behaved server would give.

Prints the port it listens on (127.0.0.1, chosen by the system) on its first line of output.
The path picks the answer; see `answer` below. It also plays a remote save service under
/unison/<behaviour>, keeping its files in memory.

    http_server.py                      plain HTTP
    http_server.py --tls CERT KEY       the same over TLS, showing that certificate
    http_server.py --handshake HOW      a server a TLS client cannot finish a handshake with:
                                        "garbage" answers with plain text, "hangup" sends the
                                        start of a handshake record and hangs up, "stall" sends
                                        the same and then nothing
"""
import argparse
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

STORE = {}  # (appname, id, filename) -> (time, bytes)
STORE_LOCK = threading.Lock()
LAST_UPLOAD = {}
PASSWORD = b"s3cret"


def read_request(rfile):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = rfile.read(1)
        if not byte:
            return None, None
        head += byte
        if len(head) > 1 << 20:
            return None, None
    if head.split(b" ")[1].startswith(b"/drop"):
        return None, None  # hangs up before reading the body
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    body = rfile.read(length) if length else b""
    return head, body


def response(status, body=b"", headers=()):
    text = b"HTTP/1.1 %d X\r\n" % status
    for name, value in headers:
        text += name + b": " + value + b"\r\n"
    if not any(name.lower() == b"content-length" for name, _ in headers):
        text += b"Content-Length: %d\r\n" % len(body)
    return text + b"\r\n" + body


def multipart_fields(head, body):
    boundary = None
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-type:") and b"boundary=" in line:
            boundary = line.split(b"boundary=", 1)[1].strip()
    fields = {}
    if boundary is None:
        return fields
    for part in body.split(b"--" + boundary)[1:]:
        if part.startswith(b"--"):
            break
        part_head, _, data = part[2:].partition(b"\r\n\r\n")
        name = part_head.split(b'name="', 1)[1].split(b'"', 1)[0].decode()
        fields[name] = data[:-2]
        if name == "file":
            fields["file-header"] = part_head
    return fields


def unison(behaviour, head, body, query, wfile):
    def key(values):
        return (values.get("appname"), values.get("id"), values.get("filename"))

    if head.startswith(b"POST"):
        fields = multipart_fields(head, body)
        LAST_UPLOAD.clear()
        LAST_UPLOAD.update(fields)
        if behaviour == "upnl":
            return response(200, b"OK\r\n")
        if behaviour == "upng":
            return response(200, b"NG")
        if behaviour == "upbad":
            return response(200, b"NG,disk full")
        if fields.get("pass") != PASSWORD:
            return response(200, b"NG,bad password")
        values = {k: fields[k].decode() for k in ("appname", "id", "filename")}
        with STORE_LOCK:
            STORE[key(values)] = (int(fields["filetime"]), fields["file"])
        return response(200, b"OK")
    values = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
    mode = values.get("mode")
    if behaviour == "ng":
        return response(200, b"NG,unknown user")
    if behaviour == "okonly":
        return response(200, b"OK")
    if behaviour == "silent":
        time.sleep(30)
        return None
    if behaviour == "dribble":
        # A whole answer, one byte at a time: each byte is soon enough for any silence limit.
        for byte in response(200, b"OK,0"):
            wfile.write(bytes([byte]))
            wfile.flush()
            time.sleep(0.05)
        return b""
    if values.get("pass", "").encode() != PASSWORD:
        return response(200, b"NG,bad password")
    with STORE_LOCK:
        stored = STORE.get(key(values))
    if mode == "info":
        return response(200, b"OK,%d" % (stored[0] if stored else 0))
    if mode == "down":
        if behaviour == "downcut":
            return response(200, b"", [(b"Content-Length", b"1000"), (b"Connection", b"close")]) + b"partial"
        return response(200, stored[1] if stored else b"")
    return response(400, b"bad mode")


def answer(path, head, body, base, wfile):
    """Returns the bytes to send, or None to send nothing more. `base` is this server's own
    address, "http://127.0.0.1:PORT" or "https://…"."""
    target, _, query = path.partition("?")
    parts = target.strip("/").split("/")
    name = parts[0]
    if name == "echo":
        return response(200, head + body, [(b"Content-Type", b"text/plain"), (b"X-Twice", b"a"),
                                           (b"x-twice", b"b")])
    if name == "chunked":
        return b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nHello\r\n3\r\nabc\r\n0\r\n\r\n"
    if name == "nolength":
        return b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"
    if name == "gzip":
        return b"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"
    if name == "redirect":
        left = int(parts[1])
        if left == 0:
            return response(200, b"arrived")
        return response(302, b"", [(b"Location", b"%s/redirect/%d" % (base, left - 1))])
    if name == "goto":
        return response(302, b"", [(b"Location", urllib.parse.unquote(query).encode())])
    if name == "relative":
        return response(301, b"", [(b"Location", b"/redirect/0")])
    if name == "circle":
        return response(302, b"round", [(b"Location", b"/circle")])
    if name == "notfound":
        return response(404, b"missing")
    if name == "empty":
        return response(200)
    if name == "silent":
        time.sleep(30)
        return None
    if name == "huge":
        wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nstart")
        wfile.flush()
        time.sleep(30)
        return None
    if name == "cut":
        return b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten b"
    if name == "endless":
        wfile.write(b"HTTP/1.1 200 OK\r\n")
        for _ in range(100000):
            wfile.write(b"X-More: " + b"a" * 100 + b"\r\n")
        return None
    if name == "big":
        size = int(parts[1])
        block = bytes(range(256)) * 4096
        wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
        while size > 0:
            piece = block[:min(size, len(block))]
            wfile.write(piece)
            size -= len(piece)
        return b""
    if name == "file":
        # A real file from the system, with a length or in chunks of varied sizes.
        with open(urllib.parse.unquote(query), "rb") as real:
            data = real.read()
        if parts[1] == "length":
            return response(200, data)
        out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        at, size = 0, 1
        while at < len(data):
            piece = data[at:at + size]
            out += b"%X;n=%d\r\n" % (len(piece), size) + piece + b"\r\n"
            at += len(piece)
            size = size * 7 % 65521 + 1
        return out + b"0\r\n\r\n"
    if name == "unison-last":
        return response(200, LAST_UPLOAD.get(parts[1], b"(none)"))
    if name == "unison":
        return unison(parts[1], head, body, query, wfile)
    return response(400, b"unknown test path")


class Handler(socketserver.StreamRequestHandler):
    def setup(self):
        if self.server.tls:
            # The handshake happens here, on this connection's thread.
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def handle(self):
        while True:
            head, body = read_request(self.rfile)
            if head is None:
                return
            path = head.split(b" ")[1].decode("latin-1")
            try:
                out = answer(path, head, body, self.server.base(), self.wfile)
                if out is None:
                    return
                self.wfile.write(out)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                return
            if b"Connection: close" in out:
                return


class BrokenHandshake(socketserver.BaseRequestHandler):
    # The first bytes of a ServerHello record, which announce more than ever comes.
    PARTIAL_HELLO = b"\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03"

    def handle(self):
        self.request.recv(4096)  # the client's hello
        how = self.server.handshake
        if how == "garbage":
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain" * 20)
        else:
            self.request.sendall(self.PARTIAL_HELLO)
            if how == "stall":
                time.sleep(30)
        self.request.shutdown(socket.SHUT_RDWR)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None
    handshake = None

    def base(self):
        return b"%s://127.0.0.1:%d" % (b"https" if self.tls else b"http", self.server_address[1])

    def handle_error(self, request, client_address):
        pass  # a client that refuses our certificate ends its handshake: no traceback


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--handshake", choices=("garbage", "hangup", "stall"))
    options = parser.parse_args()
    server = Server(("127.0.0.1", 0), BrokenHandshake if options.handshake else Handler)
    server.handshake = options.handshake
    if options.tls:
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(*options.tls)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # ends when the test closes our input


if __name__ == "__main__":
    main()
