#!/usr/bin/python3
"""The demo's update server: publishes a directory over HTTP on 127.0.0.1.

Usage: serve.py --root DIR [--rate BYTES_PER_SECOND]

Binds a free port on 127.0.0.1 only and prints "PORT <n>" as its first line, then one line
"GET <path> <status>" when it starts answering each request, until it is killed. With --rate
file bodies are sent at about that speed, so that a player can watch the launcher's progress
on a loopback connection, which would otherwise finish before the first frame is drawn.
Only regular files below DIR are served; anything else is 404.
"""

import argparse
import http.server
import os
import sys
import time
import urllib.parse

ROOT = ""
RATE = 0
BLOCK = 16384


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZenDemo/1"

    def log_message(self, fmt, *args):  # the request lines go to stdout instead
        pass

    def announce(self, status):
        print(f"GET {self.path} {status}", flush=True)

    def resolve(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        full = os.path.realpath(os.path.join(ROOT, path.lstrip("/")))
        if full != ROOT and not full.startswith(ROOT + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def do_GET(self):
        full = self.resolve()
        if full is None:
            self.announce(404)
            body = b"not found\n"
            self.send_response(404)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.announce(200)
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        start = time.monotonic()
        sent = 0
        with open(full, "rb") as f:
            while True:
                block = f.read(BLOCK)
                if not block:
                    break
                self.wfile.write(block)
                sent += len(block)
                if RATE > 0:
                    # Sleep until the bytes sent so far are due at the given rate.
                    delay = sent / RATE - (time.monotonic() - start)
                    if delay > 0:
                        time.sleep(delay)


def main():
    global ROOT, RATE
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--rate", type=int, default=0)
    args = ap.parse_args()
    ROOT = os.path.realpath(args.root)
    RATE = max(0, args.rate)
    # A thread per connection (daemon threads), the address reusable at once.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
