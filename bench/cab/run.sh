#!/usr/bin/env bash
# Cabinet extraction benchmark in one command: builds a Release tree, makes a 256 MiB MSZIP
# cabinet with gcab (eight 32 MiB files cut from this machine's shared libraries: compressible,
# not trivial), then extracts it with ExtractCabinet (bench_cab) and with cabextract, alternating,
# for three rounds. Both are timed as whole processes. Every output tree is compared with the
# input; all big files are deleted at the end.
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

now() { date +%s.%N; }
ours=()
theirs=()
for round in 1 2 3; do
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  t0=$(now); "$bench" "$work/big.cab" "$work/out" >/dev/null; t1=$(now)
  ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b-a }')")
  diff -r "$work/in" "$work/out" >/dev/null || { echo "ExtractCabinet output differs" >&2; exit 1; }

  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  t0=$(now); cabextract -q -d "$work/out" "$work/big.cab"; t1=$(now)
  theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b-a }')")
  diff -r "$work/in" "$work/out" >/dev/null || { echo "cabextract output differs" >&2; exit 1; }
  echo "round $round: ExtractCabinet ${ours[-1]} s, cabextract ${theirs[-1]} s"
done
rm -rf "$work/out"

printf '%s\n' "${ours[@]}" | sort -n | head -1 > "$work/ours"
printf '%s\n' "${theirs[@]}" | sort -n | head -1 > "$work/theirs"
awk -v o="$(cat "$work/ours")" -v t="$(cat "$work/theirs")" 'BEGIN {
  printf "best of 3: ExtractCabinet %.3f s (%.0f MiB/s), cabextract %.3f s (%.0f MiB/s); speed ratio ExtractCabinet/cabextract %.2f\n",
    o, 256/o, t, 256/t, t/o }'
