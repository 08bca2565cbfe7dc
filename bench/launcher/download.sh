#!/usr/bin/env bash
# Download throughput of the launcher window against the headless front end, in one command.
#
# Serves a 1 GiB file from nginx on a free loopback port with a control file that lists it as
# the only entry, then, alternating, 3 rounds each:
#  - window: the real ZentrelLoader on a private Xvfb display, Update clicked with xdotool; timed
#    from the click to the launcher's "done" report line (the run, its progress display and the
#    return to the normal screen);
#  - headless: `netupdate run` with the window's engine settings (http, silent prompting,
#    prompt-hangup connection, cabinet extraction); timed from start to exit.
# Prints both throughputs (MiB/s, median of 3), their ratio (aim: window >= 0.8 of headless),
# the CPU time of each, and the launcher's peak resident memory.
#
# The window's settings prompt for nothing, and this control file has no message, query, page
# or restart, so no box opens; a box would block the window, which shows as a timeout here.
# The engine checks for a network route before it connects (loopback alone does not count):
# without one the benchmark stops.
#
# Everything runs with private HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR.
# Downloads go to /dev/shm when there is one (the transfer is measured, not the disk); every
# file it writes is removed at the end, and every process it starts is stopped.
# Usage: bench/launcher/download.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
launcher=$build/launcher/ZentrelLoader
netupdate=$build/cli/netupdate
if [ ! -x "$launcher" ] || [ ! -x "$netupdate" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=ON \
    -DZEN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target ZentrelLoader netupdate -j2 >/dev/null
fi
for tool in Xvfb xdotool nginx curl; do
  command -v "$tool" >/dev/null || { echo "download.sh: $tool is not installed" >&2; exit 1; }
done
if ! awk 'NR > 1 && $1 != "lo" { found = 1 } END { exit !found }' /proc/net/route; then
  echo "download.sh: no network route; the engine would not connect" >&2
  exit 1
fi

work=$(mktemp -d)
chmod 755 "$work"
out=""
pids=()
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  stop_pids
  rm -rf "$work" "$out"
}
trap cleanup EXIT

# shellcheck source=bench/lib/servers.sh
source "$root/bench/lib/servers.sh"
# User plus system CPU time of a process in seconds.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"; }

mkdir -p "$work/www" "$work/nginx" "$work/install" "$work/home" "$work/config" "$work/cache" \
  "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
  XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

out=$(output_dir bench-launcher "$work")
size=$((1024 * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/www/f1g.bin"
chmod 644 "$work/www/f1g.bin"

# nginx in the foreground on a free port, everything below the work directory.
port=$(free_port)
base=http://127.0.0.1:$port
printf '[files]\ncount=1\n[file1]\nurl=%s/f1g.bin\ntargetdir=%s\n' "$base" "$out" \
  > "$work/www/update.ini"
chmod 644 "$work/www/update.ini"
start_nginx "$work/nginx" "$work/www" "$port"
pids+=($!)

# A display of our own; Xvfb writes the number it took to the given descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do
  curl -s -o /dev/null "$base/update.ini" && [ -s "$work/display" ] && break
  sleep 0.05
done
curl -sf -o /dev/null "$base/update.ini" || { echo "download.sh: nginx did not start" >&2; exit 1; }
[ -s "$work/display" ] || { echo "download.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# The launcher: a copy beside a data file naming the control file, reporting on a pipe.
cp "$launcher" "$work/install/ZentrelLoader"
printf '[Zentrel]\nUpdate=%s/update.ini\n' "$base" > "$work/install/ZentrelLoader.dat"
coproc LAUNCHER { QT_QPA_PLATFORM=xcb ZEN_LAUNCHER_REPORT=- exec "$work/install/ZentrelLoader"; }
# shellcheck disable=SC2153  # LAUNCHER_PID is set by coproc
launcher_pid=$LAUNCHER_PID
launcher_out=${LAUNCHER[0]}

# Reads report lines up to END (within SECONDS); the window and btnUpdate lines are kept.
win_line="" btn_line=""
read_report() {  # read_report END SECONDS
  local line
  while IFS= read -r -t "$2" line <&"$launcher_out"; do
    case "$line" in
      "window "*) win_line=$line ;;
      "btnUpdate "*) btn_line=$line ;;
      "$1") return 0 ;;
    esac
  done
  return 1
}
read_report painted 30 || { echo "download.sh: the launcher painted no frame" >&2; exit 1; }
read -r _ wx wy _ <<<"$win_line"
read -r _ bx by bw bh _ <<<"$btn_line"
click_x=$((wx + bx + bw / 2)) click_y=$((wy + by + bh / 2))

check_and_remove() {  # check_and_remove WHO
  cmp -s "$out/f1g.bin" "$work/www/f1g.bin" || { echo "download.sh: $1: download differs" >&2; exit 1; }
  rm -f "$out/f1g.bin"
}

window_round() {  # sets ws (seconds) and wc (CPU seconds)
  local cpu0 t0 t1
  cpu0=$(cpu_of "$launcher_pid")
  t0=$EPOCHREALTIME
  xdotool mousemove "$click_x" "$click_y" click 1
  if ! read_report "done" 600; then
    echo "download.sh: no end of the window's update run (a box may be open)" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  read -r ws wc < <(echo "$t0 $t1 $cpu0 $(cpu_of "$launcher_pid")" | awk '{ print $2 - $1, $4 - $3 }')
  check_and_remove window
}

headless_round() {  # sets hs (seconds) and hc (CPU seconds)
  /usr/bin/time -f '%e %U %S' -o "$work/time" \
    "$netupdate" run --type http --url "$base/update.ini" --prompt silent \
    --connect prompt-hangup --extract-cab --answers ok </dev/null >"$work/events" \
    || { echo "download.sh: netupdate run failed" >&2; exit 1; }
  if grep -q '^box ' "$work/events"; then
    echo "download.sh: netupdate run opened a box:" >&2
    grep '^box ' "$work/events" >&2
    exit 1
  fi
  read -r hs hc < <(awk '{ print $1, $2 + $3 }' "$work/time")
  check_and_remove headless
}

: > "$work/window"; : > "$work/headless"; : > "$work/windowcpu"; : > "$work/headlesscpu"
for round in 1 2 3; do
  window_round
  headless_round
  echo "$ws" >> "$work/window"; echo "$wc" >> "$work/windowcpu"
  echo "$hs" >> "$work/headless"; echo "$hc" >> "$work/headlesscpu"
  awk -v r="$round" -v ws="$ws" -v wc="$wc" -v hs="$hs" -v hc="$hc" 'BEGIN {
    printf "round %d: window %.2f s (%.0f MiB/s, cpu %.2f s), headless %.2f s (%.0f MiB/s, cpu %.2f s)\n",
      r, ws, 1024 / ws, wc, hs, 1024 / hs, hc }'
done
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$launcher_pid/status")
w=$(median < "$work/window"); h=$(median < "$work/headless")
wc=$(median < "$work/windowcpu"); hc=$(median < "$work/headlesscpu")
awk -v w="$w" -v h="$h" -v wc="$wc" -v hc="$hc" -v peak="$peak" 'BEGIN {
  printf "1 GiB download: window %.0f MiB/s, headless %.0f MiB/s, ratio %.2f (aim >= 0.8; median of 3)\n",
    1024 / w, 1024 / h, h / w
  printf "CPU time: window %.2f s, headless %.2f s (median of 3)\n", wc, hc
  printf "launcher peak memory (VmHWM) after the downloads: %.1f MiB\n", peak / 1024
}'
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) (2 cores; other work skews wall-clock figures)"
