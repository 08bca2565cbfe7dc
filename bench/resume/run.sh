#!/usr/bin/env bash
# Resume benchmark in one command: builds a Release tree of the command-line program, serves a
# 256 MiB file from nginx (ranges, ETag and If-Range as a real server gives them) on a free
# loopback port and prints, with and without sha256= in the control file:
#  - the time of a whole `netupdate run` that downloads the file;
#  - the time of a run that takes up the part left by an earlier run killed (SIGKILL) once its
#    progress passed 90 % (the part then holds a little more: what was on its way);
#  - the ratio of the two (median of 3 rounds each), and the time of a run of a 1-byte file:
#    what every run costs besides its transfer.
# Files are written below a directory on /dev/shm when there is one. Everything it writes lives
# in temporary directories that are removed at the end.
# Usage: bench/resume/run.sh [BUILD_DIR]   (default build/bench-resume)
#   NGINX_RATE=25m bench/resume/run.sh: the server sends at most 25 MB/s (a 200 Mbit/s link).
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
mkdir -p "$work/www" "$work/config" "$work/tmp" "$work/nginx"
out=$(output_dir bench-resume "$work")
head -c "$size" /dev/urandom > "$work/www/big.bin"
chmod 644 "$work/www/big.bin"
sha=$(sha256sum "$work/www/big.bin" | cut -c1-64)

port=$(free_port)
start_nginx "$work/nginx" "$work/www" "$port"
pids+=($!)
wait_for_port "$port"
base="http://127.0.0.1:$port"

now() { date +%s.%N; }

netupdate_run() {
  XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" \
    "$netupdate" run --type http --url "$base/update.ini" --prompt silent "$@"
}

# run: one `netupdate run` of the control file; prints its wall-clock seconds.
run() {
  local t0 t1
  t0=$(now)
  netupdate_run > "$work/run.out"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# run_killed_at BYTES: a run killed with SIGKILL once its progress for big.bin reaches BYTES.
run_killed_at() {
  rm -f "$work/pid"
  { netupdate_run --progress & echo $! > "$work/pid"; wait || true; } |
    awk -v cut="$1" -v pidfile="$work/pid" '
      $1 == "progress" && $NF ~ /big\.bin$/ && $2 + 0 >= cut {
        getline pid < pidfile; system("kill -9 " pid); exit
      }'
}

publish() {  # publish TARGET_DIR SHA_LINE
  printf '[files]\ncount=1\n[file1]\nurl=%s/big.bin\ntargetdir=%s\n%s' "$base" "$1" "$2" \
    > "$work/www/update.ini"
}

# The fixed cost of a run: the same control file naming a file of one byte.
head -c 1 /dev/urandom > "$work/www/one.bin"
chmod 644 "$work/www/one.bin"
: > "$work/tiny"
for _ in 1 2 3; do
  target=$(mktemp -d "$out/tiny.XXXXXX")
  printf '[files]\ncount=1\n[file1]\nurl=%s/one.bin\ntargetdir=%s\n' "$base" "$target" \
    > "$work/www/update.ini"
  run >> "$work/tiny"
  rm -rf "$target"
done
printf 'a run of a 1-byte file (start, control file, closing): %.2f s (median of 3)\n' \
  "$(median < "$work/tiny")"

for variant in sha256 plain; do
  line=""
  [ "$variant" = sha256 ] && line="sha256=$sha"$'\n'
  : > "$work/full"; : > "$work/resumed"
  for round in 1 2 3; do
    target=$(mktemp -d "$out/full.XXXXXX")
    publish "$target" "$line"
    full=$(run)
    cmp -s "$target/big.bin" "$work/www/big.bin" || { echo "whole run: file differs" >&2; exit 1; }
    rm -rf "$target"

    target=$(mktemp -d "$out/resumed.XXXXXX")
    publish "$target" "$line"
    run_killed_at "$cut"
    held=$(stat -c %s "$target/.big.bin.resume-part")
    resumed=$(run)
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
[ -n "${NGINX_RATE:-}" ] && echo "server rate limited to ${NGINX_RATE}B/s"
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; other work skews wall-clock figures)"
