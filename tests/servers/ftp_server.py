#!/usr/bin/python3
"""FTP test server (pyftpdlib) on 127.0.0.1.

Usage: ftp_server.py --root DIR [--user NAME:PASSWORD ...] [--no-anonymous] [--refuse CMD ...]

Binds a free port on 127.0.0.1 and prints it as the first line of standard output
("PORT <n>"), then serves until killed. DIR is the home of the anonymous user (read only)
and of every named user (read and write). Passive and active transfers are both allowed.
A refused login is answered "530 Authentication failed." The commands named with --refuse
(REST, SIZE, MDTM...) are unknown to the server, as to an older one.
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", action="append", default=[])
    ap.add_argument("--no-anonymous", action="store_true")
    ap.add_argument("--refuse", action="append", default=[])
    args = ap.parse_args()

    logging.basicConfig(level=logging.CRITICAL)
    auth = DummyAuthorizer()
    for entry in args.user:
        name, _, password = entry.partition(":")
        auth.add_user(name, password, args.root, perm="elradfmwMT")
    if not args.no_anonymous:
        auth.add_anonymous(args.root)

    handler = FTPHandler
    handler.authorizer = auth
    handler.banner = "ZenTestFTP ready."
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0.1  # answer a refused login at once
    refused = {name.upper() for name in args.refuse}
    handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k not in refused}
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    print(f"PORT {server.address[1]}", flush=True)
    try:
        server.serve_forever(handle_exit=True)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
