#!/usr/bin/env bash
# Redraws the launcher's six pictures (launcher/art/*.jpg) with the project's own drawing tool.
# Usage: launcher/art/draw.sh [BUILD_DIR]   (default: build/art)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/art}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=ON \
  -DZEN_BUILD_TESTS=OFF -DZEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target zen_draw_pictures -j2 >/dev/null
QT_QPA_PLATFORM=offscreen "$build/launcher/zen_draw_pictures" "$root/launcher/art"
ls -l "$root"/launcher/art/*.jpg
