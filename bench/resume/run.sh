#!/usr/bin/env bash
# Resume benchmark in one command: builds a Release tree of the command-line program, serves a
# 256 MiB file from the test HTTP server (tests/servers/http_server.py) on a free loopback port
# and prints, with and without sha256= in the control file:
#  - the time of a whole `netupdate run` that downloads the file;
#  - the time of a run that takes up a part of 90 % left by an earlier run whose transfer broke
#    off there (the server cuts every response at that byte for the earlier run);
#  - the ratio of the two (median of 3 rounds each).
# Files are written below a directory on /dev/shm when there is one. Everything it writes lives
# in temporary directories that are removed at the end.
# Usage: bench/resume/run.sh [BUILD_DIR]   (default build/bench-resume)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/lib/servers.sh
source "$src/bench/lib/servers.sh"
build=${1:-$src/build/bench-resume}
build_release host "$src" "$build" netupdate
netupdate=$build/cli/netupdate
make_work

size=$((256 * 1024 * 1024))
cut=$((size * 9 / 10))
mkdir -p "$work/www" "$work/config" "$work/tmp"
out=$(output_dir bench-resume "$work")
head -c "$size" /dev/urandom > "$work/www/big.bin"
sha=$(sha256sum "$work/www/big.bin" | cut -c1-64)

/usr/bin/python3 "$src/tests/servers/http_server.py" --root "$work/www" > "$work/http.port" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/http.port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(awk '{ print $2 }' "$work/http.port")"

now() { date +%s.%N; }

# run TARGET_DIR: one `netupdate run` of the control file; prints its wall-clock seconds.
run() {
  local t0 t1
  t0=$(now)
  XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" \
    "$netupdate" run --type http --url "$base/update.ini" --prompt silent > "$work/run.out"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

publish() {  # publish TARGET_DIR SHA_LINE
  printf '[files]\ncount=1\n[file1]\nurl=%s/big.bin\ntargetdir=%s\n%s' "$base" "$1" "$2" \
    > "$work/www/update.ini"
}

for variant in sha256 plain; do
  line=""
  [ "$variant" = sha256 ] && line="sha256=$sha"$'\n'
  : > "$work/full"; : > "$work/resumed"
  for round in 1 2 3; do
    target=$(mktemp -d "$out/full.XXXXXX")
    publish "$target" "$line"
    full=$(run "$target")
    cmp -s "$target/big.bin" "$work/www/big.bin" || { echo "whole run: file differs" >&2; exit 1; }
    rm -rf "$target"

    target=$(mktemp -d "$out/resumed.XXXXXX")
    publish "$target" "$line"
    echo "cutat=$cut" > "$work/www/big.bin.opts"
    run "$target" > /dev/null  # breaks off at 90 % (and retries there), leaving the part
    held=$(stat -c %s "$target/.big.bin.resume-part")
    rm "$work/www/big.bin.opts"
    resumed=$(run "$target")
    cmp -s "$target/big.bin" "$work/www/big.bin" || { echo "resumed run: file differs" >&2; exit 1; }
    rm -rf "$target"
    echo "$full" >> "$work/full"; echo "$resumed" >> "$work/resumed"
    printf '%s round %d: whole run %.2f s, run taking up %d MiB %.2f s\n' \
      "$variant" "$round" "$full" "$((held / 1048576))" "$resumed"
  done
  f=$(median < "$work/full"); r=$(median < "$work/resumed")
  awk -v f="$f" -v r="$r" -v v="$variant" 'BEGIN {
    printf "%s: whole %.2f s, resumed at 90%% %.2f s, ratio %.1f%% (median of 3)\n", v, f, r, 100 * r / f
  }'
done
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; other work skews wall-clock figures)"
