#!/usr/bin/python3
"""The loopback servers of the Windows Internet tests, started for a whole CTest run.

Usage: loopback_servers.py start DIR   start them in the background, each on a free port
       loopback_servers.py stop DIR    stop the ones a start in DIR left running

A Windows program under Wine cannot start the host's programs itself, so CTest runs this as a
fixture before and after the tests. start writes DIR/servers.txt last ("name=value" lines),
which the tests read through drive Z: (the host's root):
  http, https, ftp, proxy   ports of our HTTP server, the same over TLS (a self-signed
                            certificate), the FTP server (anonymous and bob:secret) and tinyproxy
                            (demands the Basic login agent:s3cret)
  ftp_norest, ftp_plain     the same FTP files from a server that does not know REST, and from
                            one that knows neither SIZE nor MDTM
  closed                    a port nothing listens on
  http_log, https_log,      the HTTP(S) servers' request logs and tinyproxy's log (Z: paths)
  proxy_log
  ftp_root                  the FTP server's files (top.bin, sub/inner.txt, sub/top.bin)
The process ids go to DIR/pids; stop ends exactly those (and a start first stops what an
interrupted run left behind). Everything lives below DIR.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(os.path.dirname(HERE), "servers")
PYTHON = "/usr/bin/python3"  # Debian's, which has pyftpdlib
PROXY_USER, PROXY_PASSWORD = "agent", "s3cret"


def pattern(n):
    return bytes(i % 251 for i in range(n))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def spawn(argv, out_path):
    with open(out_path, "wb") as out:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)


def spawn_script(directory, name, argv, pids):
    """Starts one of tests/servers' scripts; returns the port from its first line."""
    out = os.path.join(directory, name + ".out")
    child = spawn([PYTHON, os.path.join(SERVERS, argv[0])] + argv[1:], out)
    pids.append(child.pid)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(out, "rb") as f:
            first = f.readline().decode(errors="replace")
        if first.startswith("PORT ") and first.endswith("\n"):
            return int(first[5:])
        if child.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError(f"{name} did not start: {open(out, errors='replace').read()}")


def spawn_proxy(directory, pids):
    conf = os.path.join(directory, "tinyproxy.conf")
    log = os.path.join(directory, "tinyproxy.log")
    for _ in range(5):  # tinyproxy cannot bind port 0: try another port when one was taken
        port = free_port()
        with open(conf, "w") as f:
            f.write(f"Port {port}\nListen 127.0.0.1\nTimeout 30\nLogFile \"{log}\"\n"
                    "LogLevel Info\nMaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\n"
                    f"BasicAuth {PROXY_USER} {PROXY_PASSWORD}\n")
        child = spawn(["tinyproxy", "-d", "-c", conf], os.path.join(directory, "tinyproxy.out"))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and child.poll() is None:
            if accepts(port):
                pids.append(child.pid)
                return port
            time.sleep(0.05)
        child.kill()
        child.wait()
    raise RuntimeError("tinyproxy did not start")


def make_files(directory):
    root = os.path.join(directory, "ftp")
    os.makedirs(os.path.join(root, "sub"))
    with open(os.path.join(root, "top.bin"), "wb") as f:
        f.write(pattern(10000))
    with open(os.path.join(root, "sub", "inner.txt"), "wb") as f:
        f.write(b"inner\n")
    with open(os.path.join(root, "sub", "top.bin"), "wb") as f:
        f.write(b"shadow\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", os.path.join(directory, "key.pem"),
                    "-out", os.path.join(directory, "cert.pem")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return root


def stop(directory):
    pid_file = os.path.join(directory, "pids")
    if not os.path.exists(pid_file):
        return
    with open(pid_file) as f:
        pids = [int(p) for p in f.read().split()]
    for pid in pids:
        try:
            os.killpg(pid, signal.SIGTERM)  # each server leads its own session
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    for pid in pids:
        while time.monotonic() < deadline:
            try:
                os.killpg(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    os.remove(pid_file)


def start(directory):
    os.makedirs(directory, exist_ok=True)
    stop(directory)
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    pids = []
    try:
        ftp_root = make_files(directory)
        http_log = os.path.join(directory, "http.log")
        for log in ("http.log", "https.log", "tinyproxy.log"):
            open(os.path.join(directory, log), "w").close()
        ports = {
            "http": spawn_script(directory, "http", ["http_server.py", "--log", http_log], pids),
            "https": spawn_script(directory, "https", [
                "http_server.py", "--log", os.path.join(directory, "https.log"), "--tls",
                os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")], pids),
            "ftp": spawn_script(directory, "ftp", [
                "ftp_server.py", "--root", ftp_root, "--user", "bob:secret"], pids),
            "ftp_norest": spawn_script(directory, "ftp_norest", [
                "ftp_server.py", "--root", ftp_root, "--refuse", "REST"], pids),
            "ftp_plain": spawn_script(directory, "ftp_plain", [
                "ftp_server.py", "--root", ftp_root, "--refuse", "SIZE", "--refuse", "MDTM"],
                pids),
            "proxy": spawn_proxy(directory, pids),
            "closed": free_port(),
        }
    finally:
        with open(os.path.join(directory, "pids"), "w") as f:
            f.write(" ".join(str(p) for p in pids) + "\n")
    lines = [f"{k}={v}" for k, v in ports.items()]
    lines += [f"http_log=Z:{http_log}", f"https_log=Z:{os.path.join(directory, 'https.log')}",
              f"proxy_log=Z:{os.path.join(directory, 'tinyproxy.log')}",
              f"ftp_root=Z:{ftp_root}"]
    with open(os.path.join(directory, "servers.tmp"), "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(os.path.join(directory, "servers.tmp"), os.path.join(directory, "servers.txt"))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    directory = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "start":
        try:
            start(directory)
        except Exception:
            stop(directory)
            raise
    else:
        stop(directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
