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

# Allowed: Qt in the launcher and its tests, POSIX in platform/, downward includes.
put launcher/window.cpp '#include <QWidget>' '#include "netupdate/netupdate.h"'
put tests/launcher/window_test.cpp '#include <QtTest/QTest>'
put tests/e2e/e2e_test.cpp '#include <QImage>'
put platform/files.cpp '#include <unistd.h>' '#include <sys/stat.h>' '#include "platform/dirs.h"'
put netupdate/run.cpp '#include "cabfdi/cabfdi.h"' '#include "platform/files.h"' '#include <string>'
put cabfdi/cabfdi.cpp '#include "platform/cabinet.h"'
put updater/main.cpp '#include "cabfdi/cabfdi.h"' '#include <unistd.h>'
put cli/main.cpp '#include "netupdate/netupdate.h"'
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

if out=$("$check" "$tree" 2>&1); then
  echo "a tree with violations passed:"
  echo "$out"
  exit 1
fi
status=0
for file in cli/headless_host.cpp netupdate/restart.cpp cabfdi/extra.h platform/host.cpp \
  cabfdi/notify.cpp netupdate/handover.cpp; do
  if ! grep -q "^$file:1: " <<<"$out"; then
    echo "not reported: $file"
    status=1
  fi
done
if grep -qE "^(launcher|tests|platform/files|netupdate/run|updater|build)" <<<"$out"; then
  echo "an allowed include was reported:"
  status=1
fi
((status)) && echo "$out"
exit $status
