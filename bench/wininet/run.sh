#!/usr/bin/env bash
# WinInet benchmark in one command: builds the Windows tree with the benchmarks, serves a
# 256 MiB file from nginx on a free loopback port and runs bench_wininet under Wine (the
# build's own prefix, tests/wine/wine-run): TWinInetInternet in 4096-byte reads against a bare
# 64 KiB WinInet reader, 3 rounds each, alternating. Everything it writes lives in a temporary
# directory that is removed at the end.
# Usage: bench/wininet/run.sh [BUILD_DIR]   (default build/bench-wininet)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/bench-wininet}
# shellcheck source=bench/lib/servers.sh
source "$src/bench/lib/servers.sh"
build_release windows "$src" "$build" bench_wininet

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  stop_pids
  "$src/tests/wine/wine-run" "$build" --stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
head -c 256M /dev/urandom > "$work/www/f256m.bin"
chmod 644 "$work/www"/*
port=$(free_port)
start_nginx "$work/nginx" "$work/www" "$port"
pids+=($!)
wait_for_port "$port"

"$src/tests/wine/wine-run" "$build" --start
"$src/tests/wine/wine-run" "$build" "$build/bench/wininet/bench_wininet.exe" \
  "http://127.0.0.1:$port/f256m.bin" 3
