#!/usr/bin/env bash
# Transfer benchmark in one command: builds a Release tree, serves a 10 MiB and a 1 GiB file
# from nginx (HTTP) and from our pyftpdlib server (FTP) on free loopback ports, and prints
#  - throughput of DownloadFile (bench_transfer) and of the curl command on the 1 GiB file,
#    alternating, 3 rounds each, and the ratio of the medians;
#  - the peak resident memory of bench_transfer for the 10 MiB and the 1 GiB file.
# Downloads are written to a directory on /dev/shm when there is one (so that both tools are
# measured on the transfer rather than on the disk's write-back), otherwise beside the served
# files. Everything it writes lives in temporary directories that are removed at the end.
# Usage: bench/transfer/run.sh [BUILD_DIR]   (default build/bench-transfer)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=bench/lib/servers.sh
source "$src/bench/lib/servers.sh"
host_bench transfer "$@"

now() { date +%s.%N; }

mkdir -p "$work/www" "$work/nginx"
out=$(output_dir bench-transfer "$work")
head -c 10M /dev/urandom > "$work/www/f10m.bin"
head -c 1G /dev/urandom > "$work/www/f1g.bin"
chmod 644 "$work/www"/*

# nginx, in the foreground, on a free port, with everything below the work directory.
http_port=$(free_port)
start_nginx "$work/nginx" "$work/www" "$http_port"
pids+=($!)

/usr/bin/python3 "$src/tests/servers/ftp_server.py" --root "$work/www" > "$work/ftp.port" &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$http_port/f10m.bin" && [ -s "$work/ftp.port" ] && break
  sleep 0.1
done
ftp_port=$(awk '{ print $2 }' "$work/ftp.port")

# One bench download: prints "seconds peak_kib".
ours() {  # ours http|ftp FILE
  local line
  if [ "$1" = http ]; then
    line=$("$bench" http "http://127.0.0.1:$http_port/$2" "$out")
  else
    line=$("$bench" ftp 127.0.0.1 "$ftp_port" "$2" "$out")
  fi
  cmp -s "$out/$2" "$work/www/$2" || { echo "bench_transfer: $2 differs" >&2; exit 1; }
  rm -f "$out/$2"
  echo "$line" | awk '{ print $4, $9, $12 }'
}
theirs() {  # theirs http|ftp FILE  -> "seconds cpu_seconds"
  local url
  if [ "$1" = http ]; then url="http://127.0.0.1:$http_port/$2"; else url="ftp://127.0.0.1:$ftp_port/$2"; fi
  /usr/bin/time -f '%e %U %S' -o "$work/time" curl -s --noproxy '*' -o "$out/$2" "$url"
  cmp -s "$out/$2" "$work/www/$2" || { echo "curl: $2 differs" >&2; exit 1; }
  rm -f "$out/$2"
  awk '{ print $1, $2 + $3 }' "$work/time"
}

for proto in http ftp; do
  : > "$work/ours.$proto"; : > "$work/theirs.$proto"
  : > "$work/ourscpu.$proto"; : > "$work/theirscpu.$proto"
  for round in 1 2 3; do
    read -r secs peak cpu < <(ours "$proto" f1g.bin)
    echo "$secs" >> "$work/ours.$proto"
    echo "$cpu" >> "$work/ourscpu.$proto"
    echo "$peak" > "$work/peak1g.$proto"
    read -r tsecs tcpu < <(theirs "$proto" f1g.bin)
    echo "$tsecs" >> "$work/theirs.$proto"
    echo "$tcpu" >> "$work/theirscpu.$proto"
    printf '%s round %d: DownloadFile %.2f s (cpu %.2f s), curl %.2f s (cpu %.2f s)\n' \
      "$proto" "$round" "$secs" "$cpu" "$tsecs" "$tcpu"
  done
  read -r _ peak10 _ < <(ours "$proto" f10m.bin)
  peak1g=$(cat "$work/peak1g.$proto")
  o=$(median < "$work/ours.$proto"); t=$(median < "$work/theirs.$proto")
  oc=$(median < "$work/ourscpu.$proto"); tc=$(median < "$work/theirscpu.$proto")
  awk -v o="$o" -v t="$t" -v oc="$oc" -v tc="$tc" -v p="$proto" -v a="$peak10" -v b="$peak1g" 'BEGIN {
    printf "%s 1 GiB: DownloadFile %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (median of 3)\n", p, 1024/o, 1024/t, t/o
    printf "%s 1 GiB CPU time: DownloadFile %.2f s, curl %.2f s (median of 3)\n", p, oc, tc
    printf "%s peak RSS of bench_transfer: 10 MiB file %d KiB, 1 GiB file %d KiB (difference %d KiB)\n", p, a, b, b-a
  }'
done
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; other work skews wall-clock figures)"
