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
# folders (each its own system's), tests, bench and tools; downward includes, and the front ends
# choosing an OS folder's implementations.
put launcher/window.cpp '#include <QWidget>' '#include "netupdate/netupdate.h"' \
  '#include "updater/updater_resource.h"' '#include "platform/posix/dirs.h"'
put launcher/game_launch.cpp '#include "platform/process.h"' '#include "platform/lock.h"'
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
put platform/win32/internet.cpp '#include <wininet.h>' '#include <lzexpand.h>' '#include <fdi.h>' \
  '#include <winver.h>' '#include <shellapi.h>' '#include <Windows.h>'
put netupdate/run.cpp '#include "cabfdi/cabfdi.h"' '#include "platform/files.h"' \
  '#include <string>' '#include "formats/ini.h"' '#include "netupdate/engine_access.h"'
put cabfdi/cabfdi.cpp '#include "platform/cabinet.h"'
put updater/main.cpp '#include "cabfdi/cabfdi.h"' '#include "platform/posix/shell.h"'
put cli/main.cpp '#include "netupdate/netupdate.h"' '#include "platform/userfiles.h"' \
  '#include "updater/updater_resource.h"' '#include "platform/posix/curl_internet.h"'
put build/h-x/moc_window.cpp '#include <QObject>'

if ! out=$("$check" "$tree" 2>&1); then
  echo "an allowed tree was refused:"
  echo "$out"
  exit 1
fi

# One offending line per row: file|include line|the start of the rule it must be reported under.
sys="system header or library outside the platform's OS folders"
os_folder="an OS folder of the platform included from outside the front ends"
inner="the engine's inner steps (netupdate/engine_access.h) reached from outside the engine"
formats="formats/ includes something other than the C++ standard library"
violations=(
  "cli/headless_host.cpp|#include <QString>|Qt header outside launcher/"
  "netupdate/restart.cpp|  #  include <fcntl.h>|$sys"
  "cabfdi/extra.h|#include <sys/types.h>|$sys"
  "platform/process.h|#include <sys/types.h>|$sys"
  "platform/internet.cpp|#include <curl/curl.h>|$sys"
  "platform/cabinet.cpp|#include <mspack.h>|$sys"
  "cabfdi/cabfdi.h|#include <windows.h>|$sys"
  "updater/install.cpp|#include <unistd.h>|$sys"
  "updater/window.cpp|#include <Windows.h>|$sys"
  "netupdate/versions.cpp|#include <winver.h>|$sys"
  "cli/cmd_version.cpp|#include <curl/curl.h>|$sys"
  "cli/cmd_terminal.cpp|#include <unistd.h>|$sys"
  "cli/cmd_files.cpp|#include <sys/stat.h>|$sys"
  "launcher/jpeg_image.cpp|#include <mspack.h>|$sys"
  "launcher/instance.cpp|#include <sys/file.h>|$sys"
  "launcher/data.cpp|#include <windows.h>|$sys"
  "platform/posix/shell.cpp|#include <shellapi.h>|Windows header in platform/posix/"
  "platform/win32/process.cpp|#include <unistd.h>|POSIX header in platform/win32/"
  "platform/win32/dirs.cpp|#include <sys/stat.h>|POSIX header in platform/win32/"
  "formats/dates.cpp|#include <langinfo.h>|$formats"
  "formats/ini.h|#include \"platform/dirs.h\"|$formats"
  "formats/szdd.cpp|#include <stdio.h>|$formats"
  "formats/cmdline.cpp|#include <windows.h>|$formats"
  "platform/environment.h|#include \"platform/posix/dirs.h\"|$os_folder"
  "netupdate/transfer.cpp|#include \"platform/posix/curl_internet.h\"|$os_folder"
  "platform/posix/store.cpp|#include \"platform/win32/store.h\"|platform/posix/ includes another system's folder"
  "platform/win32/store.cpp|#include \"platform/posix/store.h\"|platform/win32/ includes another system's folder"
  "platform/host.cpp|#include \"netupdate/netupdate.h\"|platform/ includes a folder above it"
  "cabfdi/notify.cpp|#include \"cli/headless_host.h\"|cabfdi/ includes a folder above it"
  "netupdate/handover.cpp|#include \"updater/updater_resource.h\"|netupdate/ includes the launcher"
  "updater/restart.cpp|#include \"netupdate/netupdate.h\"|updater/ includes the engine"
  "cli/cmd_run.cpp|#include \"launcher/game_launch.h\"|cli/ includes the launcher"
  "cli/cmd_check.cpp|#include \"updater/install.h\"|cli/ includes the launcher"
  "launcher/data_file.cpp|#include \"cli/headless_host.h\"|launcher/ includes the command line"
  "tests/transfer/transfer_test.cpp|#include \"netupdate/engine_access.h\"|$inner"
  "cli/cmd_status.cpp|#include \"netupdate/engine_access.h\"|$inner"
)
for row in "${violations[@]}"; do
  IFS='|' read -r file line rule <<<"$row"
  put "$file" "$line"
done

if out=$("$check" "$tree" 2>&1); then
  echo "a tree with violations passed:"
  echo "$out"
  exit 1
fi
status=0
for row in "${violations[@]}"; do
  IFS='|' read -r file line rule <<<"$row"
  if ! grep -qF "$file:1: $rule" <<<"$out"; then
    echo "not reported as \"$rule...\": $file"
    status=1
  fi
done
allowed='launcher/window|launcher/game_launch|tests/(launcher|e2e)/|tests/transfer/internet_test|bench/|formats/ini\.cpp|platform/dirs'
allowed+='|platform/szdd|platform/posix/(files|curl_internet|cabinet)|platform/win32/(files|internet)'
allowed+='|netupdate/run|cabfdi/cabfdi\.cpp'
allowed+='|updater/main|cli/main|build/'
if grep -qE "^($allowed)" <<<"$out"; then
  echo "an allowed include was reported:"
  status=1
fi
((status)) && echo "$out"
exit $status
