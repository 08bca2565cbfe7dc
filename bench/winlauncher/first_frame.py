#!/usr/bin/env python3
"""First painted frame and peak memory of ZentrelLoader.exe under Wine, on a private Xvfb
display with a primed wineserver (the display and Wine session of tests/winlauncher).

Usage: bench/winlauncher/first_frame.py [BUILD_DIR] [ROUNDS]   (default build/windows, 5)

Each round starts the launcher and times it from the start of `wine` to its report line
"painted" (ZEN_LAUNCHER_REPORT, written after the first frame has been drawn); the peak memory
is the resident high-water mark (VmHWM) of the launcher's process at that moment. The first
start, which primes the wineserver and Wine's own processes, is not counted. Aim: under 500 ms.
"""
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tests', 'winlauncher'))
import window_test as session  # noqa: E402


def peak_kib(pid):
    try:
        with open('/proc/%d/status' % pid) as status:
            for line in status:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_round():
    start = time.monotonic()
    launcher = session.Launcher()
    launcher.wait_report('painted', timeout=120)
    took = time.monotonic() - start
    peak = peak_kib(launcher.process.pid)
    launcher.kill()
    return took, peak


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'build',
                                                                'windows')
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    session.start_session(build)
    try:
        one_round()  # primes the wineserver, explorer and the prefix's caches
        results = [one_round() for _ in range(rounds)]
    finally:
        session.stop_session()
    times = [t for t, _ in results]
    peaks = [p for _, p in results]
    for i, (t, p) in enumerate(results, 1):
        print('round %d: first frame %.0f ms, peak memory %d KiB' % (i, 1000 * t, p))
    print('first frame: median %.0f ms (min %.0f, max %.0f); peak memory: median %d KiB'
          % (1000 * statistics.median(times), 1000 * min(times), 1000 * max(times),
             statistics.median(peaks)))


if __name__ == '__main__':
    main()
