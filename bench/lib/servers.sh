# shellcheck shell=bash
# Shell helpers shared by the benchmark scripts (source it).

# free_port: prints a TCP port on 127.0.0.1 that is free right now.
free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_nginx DIR ROOT PORT: writes a configuration below DIR and starts nginx in the
# background, serving ROOT on 127.0.0.1:PORT with everything (pid, logs, temp paths) below DIR.
# The caller records $! to stop it. With NGINX_RATE set (nginx's limit_rate, e.g. 25m), every
# response is sent at most that fast: a link slower than loopback.
start_nginx() {
  local dir=$1 root=$2 port=$3 user_line="" rate_line=""
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  [ -n "${NGINX_RATE:-}" ] && rate_line="limit_rate ${NGINX_RATE};"
  cat > "$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    listen 127.0.0.1:$port;
    root $root;
    $rate_line
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
}

# build_release host|windows SRC BUILD TARGET...: configures BUILD as a Release tree of SRC with
# the benchmarks (no launcher, no tests), for this machine or with the mingw-w64 toolchain, and
# builds TARGETs.
build_release() {
  local kind=$1 src=$2 build=$3 flags
  shift 3
  if [ "$kind" = windows ]; then
    flags=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake")
  else
    # GCC 12 at -O2 reports a false -Wrestrict on some std::string concatenations; keep it a
    # warning.
    flags=(-DCMAKE_CXX_FLAGS=-Wno-error=restrict)
  fi
  cmake -S "$src" -B "$build" "${flags[@]}" -DCMAKE_BUILD_TYPE=Release -DZEN_BUILD_LAUNCHER=OFF \
    -DZEN_BUILD_TESTS=OFF -DZEN_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# host_bench NAME [BUILD_DIR]: for the script of bench/NAME, builds bench_NAME in the Release
# tree BUILD_DIR (default build/bench-NAME of the source tree src), sets bench to the program and
# calls make_work.
host_bench() {
  local build=${2:-$src/build/bench-$1}
  build_release host "$src" "$build" "bench_$1"
  # shellcheck disable=SC2034  # bench is for the caller
  bench=$build/bench/$1/bench_$1
  make_work
}

# stop_pids: stops the processes listed in the caller's pids array and waits for them.
stop_pids() {
  local p
  # shellcheck disable=SC2154  # pids is the caller's
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# make_work: sets work to a new temporary directory that the servers can read, out to "" (the
# caller may set it to a directory of its own) and pids to none, and on exit stops the pids and
# removes work and out.
make_work() {
  work=$(mktemp -d)
  chmod 755 "$work"
  out=""
  pids=()
  trap 'stop_pids; rm -rf "$work" "$out"' EXIT
}

# output_dir NAME WORK: prints a new directory for downloads, on /dev/shm when there is one (so
# that the transfer is measured rather than the disk), otherwise WORK/out.
output_dir() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    mktemp -d "/dev/shm/$1.XXXXXX"
  else
    mkdir -p "$2/out"
    echo "$2/out"
  fi
}

# wait_for_port PORT: waits up to 5 s until something accepts connections on 127.0.0.1:PORT.
wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
}

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR]=$1 } END { print v[int((NR+1)/2)] }'; }
