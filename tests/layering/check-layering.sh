#!/bin/bash
# Checks that dependencies between the folders point one way:
#   launcher, cli -> netupdate -> cabfdi -> platform -> formats;  updater -> cabfdi, platform;
#   netupdate -> trust (digests and signatures on libgcrypt) -> formats
# (cli/ and launcher/ also take the embedded self-updater, updater/updater_resource.h), and that
# system headers, libraries and Qt stay where they belong:
#   - formats/ includes nothing but the C++ standard library and formats/;
#   - system headers (POSIX, Windows) and libcurl/libmspack only in the platform's OS folders
#     (platform/posix/, platform/win32/), tests/, bench/ and tools/: the front ends (cli/,
#     launcher/, updater/) reach the system through the platform's interfaces like the engine;
#     the one exception is winlauncher/, the launcher's window on the Win32 API, which takes
#     Windows headers (and no POSIX one) as launcher/ takes Qt's;
#   - launcher/common/, shared by both launcher windows, takes neither Qt nor the rest of
#     launcher/; winlauncher/ takes launcher/common/ and nothing else of launcher/;
#   - each OS folder takes its own system's headers only: no Windows header in platform/posix/,
#     no POSIX header in platform/win32/;
#   - platform/'s interfaces, the engine and cabfdi never include an OS folder;
#   - Qt headers only in launcher/ and the launcher's tests (tests/launcher/, and tests/e2e/,
#     which drives the launcher's window and takes its screenshot);
#   - the engine's inner steps (netupdate/engine_access.h) only in netupdate/ and bench/: front
#     ends and tests drive a run through TNetUpdate's public members.
# Usage: check-layering.sh SOURCE_ROOT. Prints every violation as file:line: rule, and exits 1
# when there is one.
set -u

root=${1:?usage: check-layering.sh SOURCE_ROOT}
cd "$root" || exit 2

failed=0
sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc')
include='[[:space:]]*#[[:space:]]*include[[:space:]]*'

# report RULE PATTERN DIRS... [--exclude DIR]... [--allow PATTERN]: every include line under DIRS
# whose target (after < or ") matches PATTERN, and not the --allow pattern, breaks RULE.
report() {
  local rule=$1 pattern=$2 allow=''
  shift 2
  local dirs=() excludes=()
  while (($#)); do
    case $1 in
      --exclude) excludes+=(--exclude-dir="$2"); shift 2 ;;
      --allow) allow=$2; shift 2 ;;
      *) [[ -d $1 ]] && dirs+=("$1"); shift ;;
    esac
  done
  ((${#dirs[@]})) || return 0
  local hits
  hits=$(grep -rnE "${sources[@]}" "${excludes[@]}" "^$include[<\"]($pattern)" "${dirs[@]}")
  if [[ -n $allow && -n $hits ]]; then
    hits=$(grep -vE "^[^:]*:[0-9]+:$include[<\"]($allow)" <<<"$hits")
  fi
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
posix+='|sched\.h|semaphore\.h|syslog\.h|wordexp\.h|linux/|mqueue\.h|ftw\.h|aio\.h|langinfo\.h'
posix+='|locale\.h'
windows='[Ww]indows\.h|winsock2\.h|ws2tcpip\.h|wininet\.h|winhttp\.h|shellapi\.h|shlobj\.h'
windows+='|fdi\.h|io\.h|direct\.h|tlhelp32\.h|userenv\.h|lzexpand\.h|winver\.h|winreg\.h'
windows+='|winbase\.h|shlwapi\.h|ras\.h|raserror\.h|wincrypt\.h|commctrl\.h|process\.h'
libs='curl/|mspack\.h'

report "formats/ includes something other than the C++ standard library and formats/" \
  '[^<>"]*"|[^<>"]*[./][^<>"]*>' formats --allow 'formats/'
report "system header or library outside the platform's OS folders (use the interfaces)" \
  "$posix|$windows|$libs" platform cabfdi netupdate updater cli launcher \
  --exclude posix --exclude win32
report "Windows header in platform/posix/ (each OS folder takes its own system's headers)" \
  "$windows" platform/posix
report "POSIX header in platform/win32/ (each OS folder takes its own system's headers)" \
  "$posix" platform/win32
report "an OS folder of the platform included from outside the front ends" \
  'platform/(posix|win32)/' formats platform cabfdi netupdate --exclude posix --exclude win32
report "platform/posix/ includes another system's folder" 'platform/win32/' platform/posix
report "platform/win32/ includes another system's folder" 'platform/posix/' platform/win32

report "platform/ includes a folder above it" "(cabfdi|netupdate|launcher|cli|updater)/" platform
report "cabfdi/ includes a folder above it" "(netupdate|launcher|cli|updater)/" cabfdi
report "trust/ includes a folder above it or the platform" \
  "(platform|cabfdi|netupdate|launcher|cli|updater)/" trust
report "netupdate/ includes the launcher, the command line or the self-updater" \
  "(launcher|cli|updater)/" netupdate
report "updater/ includes the engine, the launcher or the command line" \
  "(netupdate|launcher|cli)/" updater
report "cli/ includes the launcher, or more of the self-updater than its program" \
  "launcher/|updater/" cli --allow 'updater/updater_resource\.h'
report "launcher/ includes the command line, or more of the self-updater than its program" \
  "cli/|updater/" launcher --allow 'updater/updater_resource\.h'
report "Qt header in launcher/common/ (shared with the Win32 launcher)" "$qt" launcher/common
report "launcher/common/ includes the Qt launcher" 'launcher/' launcher/common \
  --allow 'launcher/common/'
report "POSIX header in winlauncher/ (the Win32 launcher)" "$posix" winlauncher
report "winlauncher/ includes the command line, the Qt launcher, or more of the self-updater" \
  "cli/|updater/|launcher/" winlauncher \
  --allow 'updater/updater_resource\.h|launcher/common/'
report "winlauncher/ included from outside it and its tests" 'winlauncher/' \
  "${code_dirs[@]}" launcher --exclude winlauncher --exclude tests
report "the engine's inner steps (netupdate/engine_access.h) reached from outside the engine" \
  'netupdate/engine_access\.h' cli launcher updater tests tools examples demo

if ((failed)); then
  echo "Layering check failed: the include lines above break the folders' dependency rules" \
    "(see tests/layering/check-layering.sh)."
  exit 1
fi
echo "Layering check passed."
