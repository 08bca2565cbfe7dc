#!/usr/bin/env python3
"""A download through ZentrelLoader.exe's window against the same run by netupdate.exe, both
under Wine in the session of tests/winlauncher (private Xvfb display, own wineserver), from a
loopback HTTP server.

Usage: bench/winlauncher/download.py [BUILD_DIR] [MIB] [ROUNDS]   (build/windows, 64, 3)

The window: Update clicked, timed from the click to the report line "done". netupdate.exe:
`run --type http --prompt silent --connect prompt-hangup` with the window's settings, timed from
its start to its end (a Wine process start included, which the window's figure does not pay).
Rounds alternate; the ratio is the window's throughput over netupdate's (aim: at least 0.8).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests', 'winlauncher'))
import window_test as session  # noqa: E402


def window_round(base, size):
    install = tempfile.mkdtemp(dir=session.setUpModule.work)
    launcher = session.Launcher('[Zentrel]\nUpdate=%s/update.ini\n' % base, install=install)
    launcher.wait_report('painted', timeout=120)
    start = time.monotonic()
    session.click(182 + 52, 248 + 16)
    launcher.wait_report('done', timeout=600)
    took = time.monotonic() - start
    launcher.kill()
    assert os.path.getsize(os.path.join(install, 'data', 'payload.bin')) == size
    return took


def netupdate_round(base, size):
    install = tempfile.mkdtemp(dir=session.setUpModule.work)
    exe = os.path.join(session.BUILD, 'cli', 'netupdate.exe')
    start = time.monotonic()
    with open(os.path.join(install, 'events.txt'), 'w') as out:
        subprocess.run(['wine', exe, 'run', '--type', 'http', '--url', base + '/update.ini',
                        '--prompt', 'silent', '--connect', 'prompt-hangup', '--extract-cab'],
                       cwd=install, env=session.ENV, stdout=out, stderr=subprocess.STDOUT,
                       check=True, timeout=600)
    took = time.monotonic() - start
    assert os.path.getsize(os.path.join(install, 'data', 'payload.bin')) == size
    return took


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'build',
                                                                'windows')
    size = (int(sys.argv[2]) if len(sys.argv) > 2 else 64) << 20
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    session.start_session(build)
    root = tempfile.mkdtemp(dir='/dev/shm' if os.path.isdir('/dev/shm') else None)
    server = None
    try:
        with open(os.path.join(root, 'payload.bin'), 'wb') as out:
            out.write(os.urandom(size))
        server, base = session.serve(root)
        with open(os.path.join(root, 'update.ini'), 'w') as out:
            out.write('[files]\ncount=1\n[file1]\nurl=%s/payload.bin\ntargetdir={APP}\\data\n'
                      % base)
        window, headless = [], []
        for _ in range(rounds):
            window.append(window_round(base, size))
            headless.append(netupdate_round(base, size))
    finally:
        if server is not None:
            server.shutdown()
        subprocess.run(['rm', '-rf', root], check=False)
        session.stop_session()
    mib = size / (1 << 20)
    w, h = statistics.median(window), statistics.median(headless)
    print('window:      %s s  -> %.1f MiB/s (median)' % (['%.2f' % t for t in window], mib / w))
    print('netupdate:   %s s  -> %.1f MiB/s (median)' % (['%.2f' % t for t in headless], mib / h))
    print('ratio window/netupdate: %.2f (aim: at least 0.8)' % (h / w))


if __name__ == '__main__':
    main()
