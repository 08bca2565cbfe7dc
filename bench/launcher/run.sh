#!/usr/bin/env bash
# Measures the launcher's start: time from process start to the first painted frame and the
# peak resident memory, on a virtual X display (Xvfb). Aim: first frame under 300 ms.
# Usage: bench/launcher/run.sh [BUILD_DIR] [RUNS]   (default: build/release, 20 runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
runs="${2:-20}"
if [ ! -x "$build/bench/launcher/bench_launcher" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=ON \
    -DZEN_BUILD_BENCH=ON -DZEN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target bench_launcher ZentrelLoader -j2 >/dev/null
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  "$build/bench/launcher/bench_launcher" "$build/launcher/ZentrelLoader" "$runs"
