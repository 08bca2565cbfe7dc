#!/usr/bin/env bash
# Verify benchmark in one command: builds netupdate in a Release tree, installs 1 GiB of files
# (16 files of 64 MiB from /dev/urandom, with a control file carrying their sha256= and size=),
# and times `netupdate verify` over them against `sha256sum` of the same files, both reading
# from the page cache (one untimed pass of each first), alternating, ROUNDS rounds each (default
# 5). Prints each round, the medians of wall-clock and CPU time and the ratio
# sha256sum-time / verify-time (the aim is at least 0.9). Everything it writes is removed at
# the end.
# Usage: bench/verify/run.sh [BUILD_DIR] [ROUNDS]   (default build/bench-verify, 5)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/lib/servers.sh
source "$src/bench/lib/servers.sh"
build=${1:-$src/build/bench-verify}
rounds=${2:-5}
build_release host "$src" "$build" netupdate
netupdate=$build/cli/netupdate
make_work

app=$work/app
mkdir -p "$app"
files=()
ini="[files]
count=16
"
for i in $(seq 1 16); do
  f=$app/part$i.bin
  head -c 64M /dev/urandom > "$f"
  files+=("$f")
  ini+="[file$i]
url=$work/srv/part$i.bin
targetdir={APP}
sha256=$(sha256sum "$f" | cut -c1-64)
size=$(stat -c %s "$f")
"
done
printf '%s' "$ini" > "$work/update.ini"

run_verify() {
  (cd "$app" && "$netupdate" verify --type file --url "$work/update.ini" 2>/dev/null)
}
# The page cache holds the files from here on; the check itself must find all of them sound.
sha256sum "${files[@]}" > /dev/null
[ "$(run_verify | grep -c '^ok ')" -eq 16 ] || { echo "bench_verify: not all files ok" >&2; exit 1; }

for kind in verify sum; do : > "$work/$kind"; : > "$work/$kind.cpu"; done
for round in $(seq 1 "$rounds"); do
  /usr/bin/time -f '%e %U %S' -o "$work/t" sha256sum "${files[@]}" > /dev/null
  read -r ss su sy < "$work/t"
  /usr/bin/time -f '%e %U %S' -o "$work/t" bash -c "cd '$app' && '$netupdate' verify --type file --url '$work/update.ini' > /dev/null 2>&1"
  read -r vs vu vy < "$work/t"
  echo "$ss" >> "$work/sum"; echo "$vs" >> "$work/verify"
  awk -v u="$su" -v y="$sy" 'BEGIN { print u + y }' >> "$work/sum.cpu"
  awk -v u="$vu" -v y="$vy" 'BEGIN { print u + y }' >> "$work/verify.cpu"
  printf 'round %d: sha256sum %.2f s, netupdate verify %.2f s\n' "$round" "$ss" "$vs"
done
awk -v s="$(median < "$work/sum")" -v v="$(median < "$work/verify")" \
  -v sc="$(median < "$work/sum.cpu")" -v vc="$(median < "$work/verify.cpu")" -v n="$rounds" 'BEGIN {
  printf "1 GiB in 16 files, median of %d: sha256sum %.2f s (%.0f MiB/s), verify %.2f s (%.0f MiB/s), ratio %.2f\n", n, s, 1024/s, v, 1024/v, s/v
  printf "CPU time, median of %d: sha256sum %.2f s, verify %.2f s, ratio %.2f\n", n, sc, vc, sc/vc
}'
echo "sha256sum: $(sha256sum --version | head -1); load average: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores shared)"
