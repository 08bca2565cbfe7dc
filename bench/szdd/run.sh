#!/usr/bin/env bash
# SZDD and self-updater benchmark in one command: builds a Release tree and prints
#  - SzddExpandFile against libmspack on a 64 MiB file, and against msexpand on 8 MiB;
#  - SzddCompress against mscompress on the same 8 MiB (speed and size);
#  - the self-updater's size and its start-to-restart time.
# Input: shared libraries of this machine, concatenated (executable code, as the format carries).
# Usage: bench/szdd/run.sh [BUILD_DIR]   (default build/bench-szdd)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/bench-szdd}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=OFF \
  -DZEN_BUILD_TESTS=OFF -DZEN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target bench_szdd update >/dev/null
bench=$build/bench/szdd/bench_szdd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input() {  # input SIZE FILE
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +100k -print0 \
    | sort -z | xargs -0 cat 2>/dev/null | head -c "$1" > "$2" || true  # head closes the pipe
}
now() { date +%s.%N; }

input 64M "$work/big"
"$bench" compress "$work/big" "$work/big.sz" 1 >/dev/null
"$bench" expand "$work/big.sz" "$work/big.out" 5

input 8M "$work/m8"
"$bench" compress "$work/m8" "$work/m8.sz" 3
cp "$work/m8" "$work/mc"
t0=$(now); mscompress "$work/mc"; t1=$(now)
mc_size=$(stat -c %s "$work/mc_")
awk -v a="$t0" -v b="$t1" -v s="$mc_size" 'BEGIN { printf "compress 8.0 MiB: mscompress %.2f MiB/s, %d bytes (%.1f %%)\n", 8/(b-a), s, 100*s/(8*1048576) }'

best_ms=1e9
for _ in 1 2 3; do
  t0=$(now); msexpand < "$work/m8.sz" > "$work/m8.ms"; t1=$(now)
  best_ms=$(awk -v a="$t0" -v b="$t1" -v c="$best_ms" 'BEGIN { d=b-a; print (d<c)?d:c }')
done
cmp -s "$work/m8" "$work/m8.ms" || { echo "msexpand output differs" >&2; exit 1; }
"$bench" expand "$work/m8.sz" "$work/m8.out" 3 | sed 's/^/  /'
awk -v d="$best_ms" 'BEGIN { printf "  msexpand on the same file: %.1f MiB/s (whole process)\n", 8/d }'

upd=$build/updater/update
strip -o "$work/update.stripped" "$upd"
echo "self-updater: $(stat -c %s "$upd") bytes as built, $(stat -c %s "$work/update.stripped") stripped (the embedded form)"
"$bench" compress "$work/update.stripped" "$work/upd.ex_" 1 | sed 's/^compress/  embedded after/'
echo "  libraries it loads: $(readelf -d "$upd" | grep NEEDED | grep -o '\[.*\]' | tr '\n' ' ')"
"$bench" restart "$upd" "$work" 20
