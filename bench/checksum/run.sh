#!/usr/bin/env bash
# Checksum benchmark in one command: builds a Release tree, serves a 1 GiB file from nginx on a
# free loopback port, and prints
#  - the throughput of DownloadFile without and with sha256= and size= (the file hashed in the
#    transfer's read loop), alternating, 3 rounds each, and the ratio of the medians
#    (with / without; the aim is at least 0.9);
#  - the speed of TSha256 (4 KiB blocks, as the transfer gives them, and 256 KiB blocks) beside
#    sha256sum on the same file, already in the page cache, 3 rounds each.
# Downloads go to a directory on /dev/shm when there is one, so that the figure is the transfer
# and the hash rather than the disk. Everything it writes is removed at the end.
# Usage: bench/checksum/run.sh [BUILD_DIR]   (default build/bench-checksum)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/lib/servers.sh
source "$src/bench/lib/servers.sh"
host_bench checksum "$@"

mkdir -p "$work/www" "$work/nginx"
out=$(output_dir bench-checksum "$work")
file=$work/www/f1g.bin
head -c 1G /dev/urandom > "$file"
chmod 644 "$file"
size=$(stat -c %s "$file")
digest=$(sha256sum "$file" | cut -c1-64)

http_port=$(free_port)
start_nginx "$work/nginx" "$work/www" "$http_port"
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null --noproxy '*' -r 0-0 "http://127.0.0.1:$http_port/f1g.bin" && break
  sleep 0.1
done
url="http://127.0.0.1:$http_port/f1g.bin"

download() {  # download plain|checked -> "seconds cpu_seconds"
  local line
  if [ "$1" = plain ]; then
    line=$("$bench" download "$url" "$out")
  else
    line=$("$bench" download "$url" "$out" "$digest" "$size")
  fi
  cmp -s "$out/f1g.bin" "$file" || { echo "bench_checksum: the download differs" >&2; exit 1; }
  rm -f "$out/f1g.bin"
  echo "$line" | awk '{ print $1, $4 }'
}

for kind in plain checked; do : > "$work/$kind"; : > "$work/$kind.cpu"; done
for round in 1 2 3; do
  for kind in plain checked; do
    read -r secs cpu < <(download "$kind")
    echo "$secs" >> "$work/$kind"
    echo "$cpu" >> "$work/$kind.cpu"
    printf 'round %d: DownloadFile %-7s %.2f s (cpu %.2f s)\n' "$round" "$kind" "$secs" "$cpu"
  done
done
p=$(median < "$work/plain"); c=$(median < "$work/checked")
pc=$(median < "$work/plain.cpu"); cc=$(median < "$work/checked.cpu")
awk -v p="$p" -v c="$c" -v pc="$pc" -v cc="$cc" 'BEGIN {
  printf "1 GiB over HTTP: without sha256 %.0f MiB/s, with sha256 %.0f MiB/s, ratio %.2f (median of 3)\n", 1024/p, 1024/c, p/c
  printf "1 GiB over HTTP, CPU time: without %.2f s, with %.2f s (median of 3)\n", pc, cc
}'

# Hashing the same file, read from the page cache by every tool.
: > "$work/h4k"; : > "$work/h256k"; : > "$work/sum"
for round in 1 2 3; do
  read -r s4 _ _ _ _ d4 < <("$bench" hash "$file" 4096)
  read -r s256 _ _ _ _ d256 < <("$bench" hash "$file" 262144)
  /usr/bin/time -f '%e' -o "$work/time" sha256sum "$file" > "$work/sum.out"
  [ "$d4" = "$digest" ] && [ "$d256" = "$digest" ] || { echo "TSha256 differs" >&2; exit 1; }
  echo "$s4" >> "$work/h4k"; echo "$s256" >> "$work/h256k"; cat "$work/time" >> "$work/sum"
  printf 'round %d: TSha256 4 KiB blocks %.2f s, 256 KiB blocks %.2f s, sha256sum %.2f s\n' \
    "$round" "$s4" "$s256" "$(cat "$work/time")"
done
awk -v a="$(median < "$work/h4k")" -v b="$(median < "$work/h256k")" -v s="$(median < "$work/sum")" 'BEGIN {
  printf "SHA-256 of 1 GiB: TSha256 %.0f MiB/s (4 KiB blocks), %.0f MiB/s (256 KiB blocks), sha256sum %.0f MiB/s (median of 3)\n", 1024/a, 1024/b, 1024/s
}'
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; other work skews wall-clock figures)"
