#!/usr/bin/env bash
# Cabinet extraction benchmark in one command: builds a Release tree, makes a 256 MiB MSZIP
# cabinet with gcab (eight 32 MiB files cut from this machine's shared libraries: compressible,
# not trivial), then extracts it with ExtractCabinet (bench_cab) and with cabextract, alternating,
# for three rounds. Both are timed as whole processes, in wall-clock time and in processor time
# (which a busy machine disturbs less). Every output tree is compared with the input; all big
# files are deleted at the end.
# Usage: bench/cab/run.sh [BUILD_DIR]   (default build/bench-cab)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/bench-cab}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=OFF \
  -DZEN_BUILD_TESTS=OFF -DZEN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target bench_cab >/dev/null
bench=$build/bench/cab/bench_cab
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/in"
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +100k -print0 \
  | sort -z | xargs -0 cat 2>/dev/null | head -c 256M > "$work/all" || true  # head closes the pipe
split -b 32M -d "$work/all" "$work/in/part"
rm "$work/all"
(cd "$work/in" && gcab -c -z "$work/big.cab" part*)
echo "cabinet: $(stat -c %s "$work/big.cab") bytes for $(du -cb "$work"/in/part* | tail -1 | cut -f1) bytes in $(ls "$work/in" | wc -l) files"

# Wall-clock and processor (user + system) seconds of one command, as "wall cpu".
timed() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null; } 2>&1 | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}
ours=()
theirs=()
for round in 1 2 3; do
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  ours+=("$(timed "$bench" "$work/big.cab" "$work/out")")
  diff -r "$work/in" "$work/out" >/dev/null || { echo "ExtractCabinet output differs" >&2; exit 1; }

  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  theirs+=("$(timed cabextract -q -d "$work/out" "$work/big.cab")")
  diff -r "$work/in" "$work/out" >/dev/null || { echo "cabextract output differs" >&2; exit 1; }
  echo "round $round (wall s, cpu s): ExtractCabinet ${ours[-1]}, cabextract ${theirs[-1]}"
done
rm -rf "$work/out"

best() { printf '%s\n' "$@" | sort -n -k"$col" | head -1 | cut -d' ' -f"$col"; }
col=1; ow=$(best "${ours[@]}"); tw=$(best "${theirs[@]}")
col=2; oc=$(best "${ours[@]}"); tc=$(best "${theirs[@]}")
awk -v ow="$ow" -v tw="$tw" -v oc="$oc" -v tc="$tc" 'BEGIN {
  printf "best of 3, wall: ExtractCabinet %.3f s (%.0f MiB/s), cabextract %.3f s (%.0f MiB/s); speed ratio %.2f\n", ow, 256/ow, tw, 256/tw, tw/ow
  printf "best of 3, cpu:  ExtractCabinet %.3f s, cabextract %.3f s; speed ratio %.2f\n", oc, tc, tc/oc }'
