#!/usr/bin/env bash
# The Windows build against the Linux build and the host's tools, in one run:
#  - a 256 MiB file over loopback HTTP (nginx on a free port): `netupdate.exe run` under Wine
#    (WinInet), the Linux `netupdate run` (libcurl), `curl -o`, and the bare WinInet reader
#    with 64 KiB reads (bench_wininet, which also times TWinInetInternet alone); 3 rounds,
#    alternating. The programs are timed as whole processes; netupdate.exe's start-up and the
#    rest of its run (timed with a 1 KiB file) is also taken off, since the bare reader is
#    timed inside its process;
#  - SZDD expansion of a 16 MiB file made by mscompress (which takes minutes for 64 MiB): lz32
#    under Wine (SzddExpandFile of the Windows build) against our portable expansion and
#    libmspack (Linux build);
#  - cabinet extraction of a 256 MiB MSZIP cabinet made by gcab: cabinet.dll's FDI under Wine
#    (ExtractCabinet of the Windows build) against ExtractCabinet on libmspack (Linux build) and
#    cabextract.
# Downloads and extracted files go to a directory on /dev/shm, so that the disk does not decide.
# Everything it writes lives in temporary directories that are removed at the end.
# Usage: bench/windows/run.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
#        (default build/bench-windows and build/bench-windows-host)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
win=${1:-$src/build/bench-windows}
host=${2:-$src/build/bench-windows-host}
# shellcheck source=bench/lib/servers.sh
source "$src/bench/lib/servers.sh"
build_release windows "$src" "$win" netupdate bench_wininet bench_winarchives
build_release host "$src" "$host" netupdate bench_szdd bench_cab

work=$(mktemp -d)
out=$(mktemp -d /dev/shm/bench-windows.XXXXXX)
chmod 755 "$work" "$out"
pids=()
cleanup() {
  stop_pids
  "$src/tests/wine/wine-run" "$win" --stop
  rm -rf "$work" "$out"
}
trap cleanup EXIT

wrun() { "$src/tests/wine/wine-run" "$win" "$@"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", b - a }'; }
# Shared libraries of this machine, concatenated: executable code, as the formats carry.
libraries() {  # libraries SIZE FILE
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +100k -print0 \
    | sort -z | xargs -0 cat 2>/dev/null | head -c "$1" > "$2" || true  # head closes the pipe
}

# --- Transfer ---------------------------------------------------------------------------------
mkdir -p "$work/www" "$out/lin" "$out/win" "$out/curl" "$work/tmp" "$work/home"
head -c 256M /dev/urandom > "$work/www/f256m.bin"
head -c 1K /dev/urandom > "$work/www/f1k.bin"
port=$(free_port)
base="http://127.0.0.1:$port"
for f in f256m f1k; do
  printf '[files]\ncount=1\n[file1]\nurl=%s/%s.bin\ntargetdir={APP}\n' "$base" "$f" \
    > "$work/www/$f.ini"
done
chmod 644 "$work/www"/*
start_nginx "$work/nginx" "$work/www" "$port"
pids+=($!)
wait_for_port "$port"
"$src/tests/wine/wine-run" "$win" --start

run_args() { echo run --type http --url "$base/$1.ini" --prompt silent --no-status-handler; }
linux_run() {  # linux_run NAME
  # shellcheck disable=SC2046
  (cd "$out/lin" && env TMPDIR="$work/tmp" HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    "$host/cli/netupdate" $(run_args "$1") >/dev/null)
}
wine_run() {  # wine_run NAME
  # shellcheck disable=SC2046
  (cd "$out/win" && wrun "$win/cli/netupdate.exe" $(run_args "$1") >/dev/null)
}
check() {  # check FILE: the download is whole, then it goes
  cmp -s "$1" "$work/www/f256m.bin" || { echo "$1 differs from the served file" >&2; exit 1; }
  rm -f "$1"
}
wine_run f1k  # the prefix's first start of the program
: > "$work/t.curl"; : > "$work/t.lin"; : > "$work/t.win"; : > "$work/t.start"
: > "$work/r.bare"; : > "$work/r.session"
for round in 1 2 3; do
  t0=$(now); curl -s --noproxy '*' -o "$out/curl/f256m.bin" "$base/f256m.bin"; t1=$(now)
  check "$out/curl/f256m.bin"
  elapsed "$t0" "$t1" >> "$work/t.curl"
  t0=$(now); linux_run f256m; t1=$(now)
  check "$out/lin/f256m.bin"
  elapsed "$t0" "$t1" >> "$work/t.lin"
  t0=$(now); wine_run f256m; t1=$(now)
  check "$out/win/f256m.bin"
  elapsed "$t0" "$t1" >> "$work/t.win"
  t0=$(now); wine_run f1k; t1=$(now)
  elapsed "$t0" "$t1" >> "$work/t.start"
  line=$(wrun "$win/bench/wininet/bench_wininet.exe" "$base/f256m.bin" 1 | tail -1)
  echo "$line" | sed -E 's/.*session ([0-9.]+), bare ([0-9.]+).*/\1/' >> "$work/r.session"
  echo "$line" | sed -E 's/.*session ([0-9.]+), bare ([0-9.]+).*/\2/' >> "$work/r.bare"
  printf 'round %d (s): curl %s, netupdate %s, netupdate.exe %s (1 KiB run %s); MiB/s: bare WinInet %s, TWinInetInternet %s\n' \
    "$round" "$(tail -1 "$work/t.curl")" "$(tail -1 "$work/t.lin")" "$(tail -1 "$work/t.win")" \
    "$(tail -1 "$work/t.start")" "$(tail -1 "$work/r.bare")" "$(tail -1 "$work/r.session")"
done
awk -v c="$(median < "$work/t.curl")" -v l="$(median < "$work/t.lin")" \
  -v w="$(median < "$work/t.win")" -v s="$(median < "$work/t.start")" \
  -v b="$(median < "$work/r.bare")" -v t="$(median < "$work/r.session")" 'BEGIN {
  printf "256 MiB over HTTP, MiB/s (median of 3): curl %.0f, netupdate %.0f, netupdate.exe %.0f (%.0f without its %.2f s 1 KiB run), bare WinInet 64 KiB reads %.0f, TWinInetInternet 4096-byte reads %.0f\n", 256/c, 256/l, 256/w, 256/(w-s), s, b, t
  printf "ratios: netupdate.exe/bare %.2f (%.2f without the 1 KiB run), netupdate.exe/curl %.2f, netupdate.exe/netupdate %.2f, netupdate/curl %.2f, bare/curl %.2f, TWinInetInternet/bare %.2f\n", (256/w)/b, (256/(w-s))/b, c/w, l/w, c/l, b/(256/c), t/b
}'
rm -f "$work/www/f256m.bin"

# --- SZDD -------------------------------------------------------------------------------------
libraries 16M "$work/big"
cp "$work/big" "$work/big.bin"
mscompress "$work/big.bin"  # writes big.bin_
rm "$work/big.bin"
echo "SZDD: $(stat -c %s "$work/big.bin_") bytes (mscompress) for 16 MiB"
szdd_win=$(wrun "$win/bench/windows/bench_winarchives.exe" szdd "Z:$work/big.bin_" \
  "Z:$out/big.lz32" 3 | tr -d '\r')  # a Windows program ends its lines with CR LF
echo "  $szdd_win"
cmp -s "$work/big" "$out/big.lz32" || { echo "lz32 output differs" >&2; exit 1; }
# (bench_szdd removes its output; the SZDD tests check what it writes.)
szdd_lin=$("$host/bench/szdd/bench_szdd" expand "$work/big.bin_" "$out/big.ours" 3)
echo "  $szdd_lin"
rm -f "$out/big.lz32" "$out/big.ours" "$work/big.bin_"
lz=$(echo "$szdd_win" | sed -E 's/.*: ([0-9.]+) MiB\/s$/\1/')
ours=$(echo "$szdd_lin" | sed -E 's/.*SzddExpandFile ([0-9.]+) MiB\/s.*/\1/')
mspack=$(echo "$szdd_lin" | sed -E 's/.*libmspack ([0-9.]+) MiB\/s.*/\1/')
awk -v a="$lz" -v b="$ours" -v c="$mspack" 'BEGIN {
  printf "SZDD ratios: lz32/ours %.2f, lz32/libmspack %.2f\n", a/b, a/c }'

# --- Cabinets ---------------------------------------------------------------------------------
mkdir "$work/in"
libraries 256M "$work/all"
split -b 32M -d "$work/all" "$work/in/part"
rm "$work/all" "$work/big"
(cd "$work/in" && gcab -c -z "$work/big.cab" part*)
echo "cabinet: $(stat -c %s "$work/big.cab") bytes (gcab, MSZIP) for 256 MiB in 8 files"
mkdir -p "$out/fdi" "$out/ours" "$out/cabextract"
cab_win=$(wrun "$win/bench/windows/bench_winarchives.exe" cab "Z:$work/big.cab" "Z:$out/fdi" 3 \
  | tr -d '\r')
echo "  $cab_win"
diff -r "$work/in" "$out/fdi" >/dev/null || { echo "FDI output differs" >&2; exit 1; }
rm -rf "$out/fdi"
best_ours=1e9
best_ce=1e9
for _ in 1 2 3; do
  t=$("$host/bench/cab/bench_cab" "$work/big.cab" "$out/ours")
  best_ours=$(awk -v a="$t" -v b="$best_ours" 'BEGIN { print (a < b) ? a : b }')
  t0=$(now); cabextract -q -d "$out/cabextract" "$work/big.cab"; t1=$(now)
  best_ce=$(awk -v a="$(elapsed "$t0" "$t1")" -v b="$best_ce" 'BEGIN { print (a < b) ? a : b }')
done
diff -r "$work/in" "$out/ours" >/dev/null || { echo "ExtractCabinet output differs" >&2; exit 1; }
diff -r "$work/in" "$out/cabextract" >/dev/null || { echo "cabextract output differs" >&2; exit 1; }
fdi=$(echo "$cab_win" | sed -E 's/.*: ([0-9.]+) MiB\/s$/\1/')
awk -v f="$fdi" -v o="$best_ours" -v c="$best_ce" 'BEGIN {
  printf "  ExtractCabinet (libmspack): %.3f s (best of 3): %.1f MiB/s; cabextract (whole process): %.3f s: %.1f MiB/s\n", o, 256/o, c, 256/c
  printf "cabinet ratios: FDI/ours %.2f, FDI/cabextract %.2f\n", f/(256/o), f/(256/c) }'
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; other work skews wall-clock figures)"
