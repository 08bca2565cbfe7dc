#!/usr/bin/env python3
"""First painted frame and peak memory of ZentrelLoader.exe under Wine, on a private Xvfb
display with a primed wineserver (the display and Wine session of tests/winlauncher).

Usage: bench/winlauncher/first_frame.py [BUILD_DIR] [ROUNDS] [EXE...]
  (default build/windows, 5 rounds, BUILD_DIR's winlauncher/ZentrelLoader.exe)

Each round starts the launcher from an installation folder made beforehand and times it from
the start of `wine` to its report line "painted" (ZEN_LAUNCHER_REPORT, written after the first
frame has been drawn; the file is polled every 5 ms); the peak memory is the resident
high-water mark (VmHWM) of the launcher's process at that moment. The first start, which primes
the wineserver and Wine's own processes, is not counted. Aim: under 500 ms. Several EXEs
(builds of the program, say an older and a newer one) are measured in the same session, a round
of each in turn, so that a busy machine weighs on all of them alike.
"""
import os
import shutil
import statistics
import sys
import tempfile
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


def one_round(exe):
    install = tempfile.mkdtemp(dir=session.setUpModule.work)
    shutil.copy(exe, os.path.join(install, 'ZentrelLoader.exe'))
    start = time.monotonic()
    launcher = session.Launcher(install=install)
    end = start + 120
    while not any(event == 'painted' for event, _ in launcher.reports()):
        if time.monotonic() > end:
            launcher.kill()
            raise RuntimeError('no first frame within 120 s')
        time.sleep(0.005)
    took = time.monotonic() - start
    peak = peak_kib(launcher.process.pid)
    launcher.kill()
    return took, peak


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', '..', 'build',
                                                                'windows')
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    exes = sys.argv[3:] or [os.path.join(build, 'winlauncher', 'ZentrelLoader.exe')]
    session.start_session(build)
    try:
        for exe in exes:
            one_round(exe)  # primes the wineserver, explorer and the prefix's caches
        results = {exe: [] for exe in exes}
        for _ in range(rounds):
            for exe in exes:
                results[exe].append(one_round(exe))
    finally:
        session.stop_session()
    for exe in exes:
        if len(exes) > 1:
            print(exe)
        times = [t for t, _ in results[exe]]
        peaks = [p for _, p in results[exe]]
        for i, (t, p) in enumerate(results[exe], 1):
            print('round %d: first frame %.0f ms, peak memory %d KiB' % (i, 1000 * t, p))
        print('first frame: median %.0f ms (min %.0f, max %.0f); peak memory: median %d KiB'
              % (1000 * statistics.median(times), 1000 * min(times), 1000 * max(times),
                 statistics.median(peaks)))


if __name__ == '__main__':
    main()
