#!/bin/bash
# Checks that dependencies between the folders point one way:
#   launcher, cli -> netupdate -> cabfdi -> platform;  updater -> cabfdi, platform
# and that POSIX and Qt stay where they belong:
#   - Qt headers only in launcher/ and the launcher's tests (tests/launcher/, and tests/e2e/,
#     which drives the launcher's window and takes its screenshot);
#   - no POSIX header in netupdate/ or cabfdi/ (the file system is reached through
#     platform/files.h, processes through platform/process.h);
#   - platform/ includes nothing of the folders above it; cabfdi/ nothing of netupdate/,
#     launcher/, cli/; netupdate/ nothing of launcher/, cli/, updater/.
# Usage: check-layering.sh SOURCE_ROOT. Prints every violation as file:line: rule, and exits 1
# when there is one.
set -u

root=${1:?usage: check-layering.sh SOURCE_ROOT}
cd "$root" || exit 2

failed=0
sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc')

# report RULE DIRS... -- PATTERN [EXCLUDED_DIR...]: every include line under DIRS matching
# PATTERN is a violation of RULE.
report() {
  local rule=$1 pattern=$2
  shift 2
  local dirs=() excludes=()
  while (($#)); do
    case $1 in
      --exclude) excludes+=(--exclude-dir="$2"); shift 2 ;;
      *) [[ -d $1 ]] && dirs+=("$1"); shift ;;
    esac
  done
  ((${#dirs[@]})) || return 0
  local hits
  hits=$(grep -rnE "${sources[@]}" "${excludes[@]}" \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "${dirs[@]}")
  if [[ -n $hits ]]; then
    failed=1
    while IFS= read -r line; do
      echo "${line%%:*}:$(cut -d: -f2 <<<"$line"): $rule"
      echo "    $(cut -d: -f3- <<<"$line")"
    done <<<"$hits"
  fi
}

# Top-level folders with our code, build output and the launcher left out.
code_dirs=()
for d in */; do
  d=${d%/}
  case $d in build | build-* | launcher) continue ;; esac
  code_dirs+=("$d")
done

qt='Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*[>"]|Qt[A-Z][A-Za-z]*[>"]'
report "Qt header outside launcher/ and its tests" "$qt" "${code_dirs[@]}" \
  --exclude launcher --exclude e2e --exclude 'build*'

posix='unistd\.h|fcntl\.h|sys/|dirent\.h|pwd\.h|grp\.h|poll\.h|pthread\.h|spawn\.h|dlfcn\.h'
posix+='|termios\.h|netinet/|arpa/|netdb\.h|utime\.h|libgen\.h|glob\.h|fnmatch\.h|signal\.h'
posix+='|sched\.h|semaphore\.h|syslog\.h|wordexp\.h|linux/|mqueue\.h|ftw\.h|aio\.h'
report "POSIX header in the engine or cabfdi (use platform/files.h and the other platform services)" \
  "$posix" netupdate cabfdi

report "platform/ includes a folder above it" "(cabfdi|netupdate|launcher|cli|updater)/" platform
report "cabfdi/ includes a folder above it" "(netupdate|launcher|cli)/" cabfdi
report "netupdate/ includes the launcher, the command line or the self-updater" \
  "(launcher|cli|updater)/" netupdate

if ((failed)); then
  echo "Layering check failed: the include lines above break the folders' dependency rules" \
    "(see tests/layering/check-layering.sh)."
  exit 1
fi
echo "Layering check passed."
