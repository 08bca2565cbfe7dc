#!/bin/bash
# Shows that check-layering.sh catches each kind of violation and lets the allowed includes
# pass: a small tree with one offending line per rule must fail naming every one of them, and
# the same tree without those lines must pass.
set -u
check=${1:?usage: self-test.sh CHECK_SCRIPT}
tree=$(mktemp -d) || exit 2
trap 'rm -rf "$tree"' EXIT

put() {  # put FILE LINE...
  mkdir -p "$tree/$(dirname "$1")"
  local file=$1
  shift
  printf '%s\n' "$@" >"$tree/$file"
}

# Allowed: Qt in the launcher and its tests; system headers and libraries in the platform's OS
# folders, tests, bench and tools; POSIX (for now) in the front ends; downward includes.
put launcher/window.cpp '#include <QWidget>' '#include "netupdate/netupdate.h"' \
  '#include "updater/updater_resource.h"' '#include "platform/posix/dirs.h"'
put launcher/game_launch.cpp '#include <spawn.h>' '#include <sys/wait.h>'
put tests/launcher/window_test.cpp '#include <QtTest/QTest>'
put tests/e2e/e2e_test.cpp '#include <QImage>'
put tests/transfer/internet_test.cpp '#include <curl/curl.h>' '#include <sys/socket.h>'
put bench/ini/bench_ini.cpp '#include <sys/resource.h>'
put bench/transfer/bench_transfer.cpp '#include "netupdate/engine_access.h"'
put formats/ini.cpp '#include "formats/intconv.h"' '#include <string_view>' '#include <cstdint>'
put platform/dirs.h '#include "formats/error.h"' '#include <string>'
put platform/szdd.cpp '#include "platform/files.h"' '#include "formats/szdd.h"'
put platform/posix/files.cpp '#include <unistd.h>' '#include <sys/stat.h>' \
  '#include "platform/dirs.h"'
put platform/posix/curl_internet.cpp '#include <curl/curl.h>' '#include "platform/internet.h"'
put platform/posix/cabinet.cpp '#include <mspack.h>' '#include "platform/cabinet.h"'
put platform/win32/files.cpp '#include <windows.h>' '#include "platform/files.h"'
put netupdate/run.cpp '#include "cabfdi/cabfdi.h"' '#include "platform/files.h"' \
  '#include <string>' '#include "formats/ini.h"' '#include "netupdate/engine_access.h"'
put cabfdi/cabfdi.cpp '#include "platform/cabinet.h"'
put updater/main.cpp '#include "cabfdi/cabfdi.h"' '#include "platform/posix/shell.h"'
put cli/main.cpp '#include "netupdate/netupdate.h"' '#include <unistd.h>' \
  '#include "updater/updater_resource.h"' '#include "platform/posix/curl_internet.h"'
put build/h-x/moc_window.cpp '#include <QObject>'

if ! out=$("$check" "$tree" 2>&1); then
  echo "an allowed tree was refused:"
  echo "$out"
  exit 1
fi

put cli/headless_host.cpp '#include <QString>'
put netupdate/restart.cpp '  #  include <fcntl.h>'
put cabfdi/extra.h '#include <sys/types.h>'
put platform/host.cpp '#include "netupdate/netupdate.h"'
put cabfdi/notify.cpp '#include "cli/headless_host.h"'
put netupdate/handover.cpp '#include "updater/updater_resource.h"'
put formats/dates.cpp '#include <langinfo.h>'
put formats/ini.h '#include "platform/dirs.h"'
put formats/szdd.cpp '#include <stdio.h>'
put platform/process.h '#include <sys/types.h>'
put platform/internet.cpp '#include <curl/curl.h>'
put platform/cabinet.cpp '#include <mspack.h>'
put platform/environment.h '#include "platform/posix/dirs.h"'
put netupdate/transfer.cpp '#include "platform/posix/curl_internet.h"'
put cabfdi/cabfdi.h '#include <windows.h>'
put updater/install.cpp '#include <unistd.h>'
put updater/restart.cpp '#include "netupdate/netupdate.h"'
put cli/cmd_run.cpp '#include "launcher/game_launch.h"'
put cli/cmd_check.cpp '#include "updater/install.h"'
put cli/cmd_version.cpp '#include <curl/curl.h>'
put launcher/data_file.cpp '#include "cli/headless_host.h"'
put launcher/jpeg_image.cpp '#include <mspack.h>'
put platform/posix/store.cpp '#include "platform/win32/store.h"'
put platform/win32/store.cpp '#include "platform/posix/store.h"'
put tests/transfer/transfer_test.cpp '#include "netupdate/engine_access.h"'
put cli/cmd_status.cpp '#include "netupdate/engine_access.h"'

if out=$("$check" "$tree" 2>&1); then
  echo "a tree with violations passed:"
  echo "$out"
  exit 1
fi
status=0
for file in \
  cli/headless_host.cpp netupdate/restart.cpp cabfdi/extra.h platform/host.cpp \
  cabfdi/notify.cpp netupdate/handover.cpp formats/dates.cpp formats/ini.h formats/szdd.cpp \
  platform/process.h platform/internet.cpp platform/cabinet.cpp platform/environment.h \
  netupdate/transfer.cpp cabfdi/cabfdi.h updater/install.cpp updater/restart.cpp \
  cli/cmd_run.cpp cli/cmd_check.cpp cli/cmd_version.cpp launcher/data_file.cpp \
  launcher/jpeg_image.cpp platform/posix/store.cpp platform/win32/store.cpp \
  tests/transfer/transfer_test.cpp cli/cmd_status.cpp; do
  if ! grep -q "^$file:1: " <<<"$out"; then
    echo "not reported: $file"
    status=1
  fi
done
allowed='launcher/window|launcher/game_launch|tests/(launcher|e2e)/|tests/transfer/internet_test'
allowed+='|bench/|formats/ini\.cpp|platform/dirs'
allowed+='|platform/szdd|platform/posix/(files|curl_internet|cabinet)|platform/win32/files'
allowed+='|netupdate/run|cabfdi/cabfdi\.cpp'
allowed+='|updater/main|cli/main|build/'
if grep -qE "^($allowed)" <<<"$out"; then
  echo "an allowed include was reported:"
  status=1
fi
((status)) && echo "$out"
exit $status
