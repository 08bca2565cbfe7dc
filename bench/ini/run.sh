#!/usr/bin/env bash
# INI memory benchmark in one command: builds a Release tree and prints, for control files of
# 1 and 8 MiB in the shapes that cost the most per byte (many short sections, many short keys),
# the peak memory of a process that loads one with TIniFile and the time of the load.
# With --against REF, the same program is also built on the tree of git revision REF (in a
# temporary folder) and its table printed first, for a before/after comparison.
# Usage: bench/ini/run.sh [--against REF] [BUILD_DIR]   (default build/bench-ini)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
against=
if [[ ${1:-} == --against ]]; then
  against=$2
  shift 2
fi
build=${1:-$src/build/bench-ini}

# bench SOURCE_TREE BUILD_DIR: builds bench_ini there and prints its table.
bench() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=OFF \
    -DZEN_BUILD_TESTS=OFF -DZEN_BUILD_BENCH=ON >/dev/null
  cmake --build "$2" -j2 --target bench_ini >/dev/null
  "$2/bench/ini/bench_ini"
}

if [[ -n $against ]]; then
  old=$(mktemp -d)
  trap 'rm -rf "$old"' EXIT
  git -C "$src" archive "$against" | tar -x -C "$old"
  mkdir -p "$old/bench/ini"
  cp "$src"/bench/ini/CMakeLists.txt "$src"/bench/ini/bench_ini.cpp "$old/bench/ini/"
  echo "== $against"
  bench "$old" "$old/build"
  echo "== this tree"
fi
bench "$src" "$build"
echo "peak KiB: the loading process's VmHWM; +load KiB: above its peak before the load; x file: +load / file size"
