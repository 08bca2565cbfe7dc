#!/usr/bin/python3
"""HTTP test server on 127.0.0.1 for the transfer and engine tests.

Usage: http_server.py [--root DIR] [--log FILE] [--tls CERT KEY]

Binds a free port on 127.0.0.1 and prints it as the first line of standard output
("PORT <n>"), then serves until killed.

Files: every path outside /_/ is served from --root (GET only; 404 when missing), with an
ETag ("<size>-<mtime in ns>", both hex) and a Last-Modified header. A request with
"Range: bytes=N-" gets 206 with the bytes from N on, or 416 when N is not below the size;
an If-Range that is neither the current ETag nor the Last-Modified date gets the whole file
(200). A file FILE behaves as the words in FILE.opts say (read at every request, so a test
can change them between two runs):
  cut=M        every response ends after M bytes of its body (the connection is closed)
  cutat=M      every response ends at byte M of the file (the connection is closed)
  stallat=M:S  every response falls silent at byte M of the file for S seconds (at most 30)
  slow=K:MS    the body goes in blocks of K bytes with MS milliseconds between them
  norange      Range is ignored: always 200 with the whole file
  novalidator  no ETag and no Last-Modified

Routes under /_/ (N, M are decimal numbers; bodies use the byte pattern i % 251):
  /_/size/N            body of exactly N bytes with a Content-Length and the ETag "size-N";
                       Range and If-Range as for files (below); ?norange=1 ignores Range
  /_/nolength/N        body of N bytes without Content-Length; the connection is closed
  /_/chunked/N/K       body of N bytes in chunks of K (Transfer-Encoding: chunked)
  /_/status/N          status N with a short text body
  /_/redirect/N?to=P   a chain of N redirections (302) ending at path P (default /_/size/10)
  /_/redirect-loop     redirects to itself for ever
  /_/cut/N/M           announces N bytes, sends M (< N) and closes the connection
  /_/stall/M/S         announces M+1 bytes, sends M, then waits S seconds (at most 30)
  /_/slow/N/K/MS       N bytes in blocks of K with MS milliseconds between blocks
  /_/hang/S            waits S seconds (at most 30) before answering anything, then closes
  /_/auth              200 with body "user:password" decoded from the Authorization header
  /_/win-range/N       a file of N bytes served by range: "Range: bytes=S-" gives a 206 with
                       "Content-Range: bytes S-(N-1)/N" (416 with "bytes */N" when S >= N)
                       unless an If-Range differs from the validator (then the whole file, 200).
                       Validator: ETag "wr-N", or ?etag=E for "E"; ?lm=1 sends a Last-Modified
                       instead. ?ignore=1 ignores Range; ?from=F makes a 206 start at F whatever
                       was asked; ?cut=M sends M bytes of the body and closes the connection.
  /__requests          the request log as text (see below)

Request log: one block per request, the request line followed by its header lines and an
empty line; written to --log (appended, flushed) and kept for /__requests.
"""

import argparse
import base64
import email.utils
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
LOG = []
LOG_FILE = None
ROOT = None


def pattern(n, start=0):
    return bytes((i % 251) for i in range(start, start + n))


def record(handler):
    lines = [handler.requestline]
    for k, v in handler.headers.items():
        lines.append(f"{k}: {v}")
    block = "\n".join(lines) + "\n\n"
    with LOCK:
        LOG.append(block)
        if LOG_FILE:
            with open(LOG_FILE, "a", encoding="utf-8") as f:
                f.write(block)


OCTET = ("Content-Type", "application/octet-stream")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZenTestHTTP/1.0"

    def log_message(self, fmt, *args):  # keep stderr quiet
        pass

    def head(self, code, *headers):
        """Sends the status line and the (name, value) headers."""
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, str(value))
        self.end_headers()

    def send_body(self, code, body, ctype="application/octet-stream", length=True):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def stream(self, total, block=65536, offset=0):
        sent = 0
        while sent < total:
            n = min(block, total - sent)
            self.wfile.write(pattern(n, offset + sent))
            sent += n

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        if path == "/__requests":
            with LOCK:
                body = "".join(LOG).encode()
            return self.send_body(200, body, "text/plain")
        record(self)
        parts = [p for p in path.split("/") if p]
        if parts and parts[0] == "_":
            return self.route(parts[1:], query)
        return self.serve_file(path)

    def route(self, p, query):
        try:
            name = p[0] if p else ""
            nums = [int(x) for x in p[1:] if x.isdigit()]
            if name == "size":
                n = nums[0]
                etag = ("ETag", f'"size-{n}"')
                opts = {"norange": ""} if "norange" in query else {}
                start = self.range_start(opts, (etag[1],))
                if start is not None and start >= n:
                    return self.head(416, ("Content-Range", f"bytes */{n}"), ("Content-Length", 0))
                if start is None:
                    self.head(200, OCTET, ("Content-Length", n), etag)
                    start = 0
                else:
                    self.head(206, OCTET, ("Content-Length", n - start), etag,
                              ("Content-Range", f"bytes {start}-{n - 1}/{n}"))
                if self.command != "HEAD":
                    self.stream(n - start, offset=start)
                return
            if name == "nolength":
                self.head(200, OCTET, ("Connection", "close"))
                self.close_connection = True
                self.stream(nums[0])
                return
            if name == "chunked":
                n, k = nums[0], max(nums[1], 1)
                self.head(200, OCTET, ("Transfer-Encoding", "chunked"))
                sent = 0
                while sent < n:
                    c = min(k, n - sent)
                    self.wfile.write(b"%x\r\n" % c + pattern(c, sent) + b"\r\n")
                    sent += c
                self.wfile.write(b"0\r\n\r\n")
                return
            if name == "status":
                return self.send_body(nums[0], b"status body\n", "text/plain")
            if name == "redirect":
                n = nums[0]
                target = query.get("to", ["/_/size/10"])[0]
                loc = target if n <= 1 else f"/_/redirect/{n - 1}?to={urllib.parse.quote(target)}"
                self.head(302, ("Location", loc), ("Content-Length", 0))
                return
            if name == "redirect-loop":
                self.head(302, ("Location", "/_/redirect-loop"), ("Content-Length", 0))
                return
            if name == "cut":
                announced, sent = nums[0], nums[1]
                self.head(200, ("Content-Length", announced))
                self.stream(sent)
                self.wfile.flush()
                self.close_connection = True
                return
            if name == "stall":
                sent, seconds = nums[0], min(nums[1], 30)
                self.head(200, ("Content-Length", sent + 1))
                self.stream(sent)
                self.wfile.flush()
                time.sleep(seconds)
                self.close_connection = True
                return
            if name == "hang":
                time.sleep(min(nums[0], 30))
                self.close_connection = True
                return
            if name == "slow":
                n, k, ms = nums[0], max(nums[1], 1), min(nums[2], 5000)
                self.head(200, ("Content-Length", n))
                sent = 0
                while sent < n:
                    c = min(k, n - sent)
                    self.wfile.write(pattern(c, sent))
                    self.wfile.flush()
                    sent += c
                    if sent < n:
                        time.sleep(ms / 1000.0)
                return
            if name == "win-range":
                return self.win_range(nums[0], query)
            if name == "auth":
                value = self.headers.get("Authorization", "")
                body = b""
                if value.startswith("Basic "):
                    body = base64.b64decode(value[6:])
                return self.send_body(200, body, "text/plain")
        except (IndexError, ValueError):
            pass
        except (BrokenPipeError, ConnectionResetError):
            return
        return self.send_body(404, b"no such route\n", "text/plain")

    def win_range(self, n, query):
        if "lm" in query:
            validator = ("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT")
        else:
            validator = ("ETag", '"%s"' % query.get("etag", [f"wr-{n}"])[0])
        asked = self.headers.get("Range", "")
        if_range = self.headers.get("If-Range")
        start = None
        if (asked.startswith("bytes=") and asked.endswith("-") and asked[6:-1].isdigit()
                and "ignore" not in query and if_range in (None, validator[1])):
            start = int(asked[6:-1])
        if start is not None and start >= n:
            self.head(416, validator, ("Content-Range", f"bytes */{n}"), ("Content-Length", 0))
            return
        if start is None:
            start = 0
            self.head(200, OCTET, validator, ("Content-Length", n))
        else:
            start = int(query.get("from", [start])[0])
            self.head(206, OCTET, validator, ("Content-Range", f"bytes {start}-{n - 1}/{n}"),
                      ("Content-Length", n - start))
        end = min(n, start + int(query["cut"][0])) if "cut" in query else n
        for at in range(start, end, 65536):
            self.wfile.write(pattern(min(65536, end - at), at))
        if end < n:
            self.wfile.flush()
            self.close_connection = True

    def serve_file(self, path):
        if ROOT is None:
            return self.send_body(404, b"not found\n", "text/plain")
        rel = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(ROOT, rel))
        if not (full == ROOT or full.startswith(ROOT + os.sep)) or not os.path.isfile(full):
            return self.send_body(404, b"not found\n", "text/plain")
        opts = file_options(full)
        st = os.stat(full)
        size = st.st_size
        etag = '"%x-%x"' % (size, st.st_mtime_ns)
        modified = email.utils.formatdate(st.st_mtime, usegmt=True)
        validators = [] if "novalidator" in opts else [("ETag", etag), ("Last-Modified", modified)]
        start = self.range_start(opts, (etag, modified))
        if start is not None and start >= size:
            return self.head(416, ("Content-Range", f"bytes */{size}"), ("Content-Length", 0))
        if start is None:
            self.head(200, OCTET, ("Content-Length", size), *validators)
            start = 0
        else:
            self.head(206, OCTET, ("Content-Length", size - start),
                      ("Content-Range", f"bytes {start}-{size - 1}/{size}"), *validators)
        if self.command == "HEAD":
            return
        try:
            self.send_file_body(full, start, size, opts)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def range_start(self, opts, validators):
        """The first byte asked for by a usable Range header, or None for the whole file."""
        value = self.headers.get("Range", "")
        if "norange" in opts or not value.startswith("bytes="):
            return None
        first = value[6:].split("-", 1)[0]
        if not first.isdigit():
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range not in validators:
            return None
        return int(first)

    def send_file_body(self, full, start, size, opts):
        end = size
        if "cut" in opts:
            end = min(end, start + int(opts["cut"]))
        if "cutat" in opts:
            end = min(end, max(start, int(opts["cutat"])))
        stall = None
        if "stallat" in opts:
            at, seconds = opts["stallat"].split(":")
            stall = (int(at), min(int(seconds), 30))
        block, pause = 65536, 0.0
        if "slow" in opts:
            k, ms = opts["slow"].split(":")
            block, pause = max(int(k), 1), min(int(ms), 5000) / 1000.0
        with open(full, "rb") as f:
            f.seek(start)
            pos = start
            while pos < end:
                n = min(block, end - pos)
                if stall and pos < stall[0] <= pos + n:
                    n = stall[0] - pos
                if n > 0:
                    self.wfile.write(f.read(n))
                    self.wfile.flush()
                    pos += n
                if stall and pos == stall[0]:
                    time.sleep(stall[1])
                    stall = None
                elif pause and pos < end:
                    time.sleep(pause)
        if end < size:
            self.close_connection = True


def file_options(full):
    """The words of FILE.opts as a dict (a word without "=" maps to "")."""
    try:
        with open(full + ".opts", encoding="utf-8") as f:
            words = f.read().split()
    except OSError:
        return {}
    return dict((w.split("=", 1) + [""])[:2] for w in words)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global LOG_FILE, ROOT
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--log")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = ap.parse_args()
    LOG_FILE = args.log
    ROOT = os.path.realpath(args.root) if args.root else None
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
