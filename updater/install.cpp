#include "updater/install.h"

#include <cstdlib>

#include "cabfdi/cabfdi.h"
#include "platform/dirs.h"
#include "platform/posix/shell.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/szdd.h"

namespace zen::updater {

bool ParseProcessId(const std::string& text, int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) {
    return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{2147483648}) {
      return false;  // stop before the value could overflow
    }
  }
  if (negative) {
    v = -v;
  }
  if (v > int64_t{2147483647} || v < -int64_t{2147483648}) {
    return false;
  }
  value = v;
  return true;
}

bool IsCabinetName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    return false;
  }
  const std::size_t sep = name.find_last_of("/\\:");
  if (sep != std::string::npos && sep > dot) {
    return false;
  }
  std::string ext = name.substr(dot);
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return ext == ".CAB";
}

void InstallComponent(const std::string& component) {
  if (IsCabinetName(component)) {
    (void)ExtractCabinet(component, "");
    return;
  }
  const std::string source = NativePath(component);
  std::string expanded;
  // A file that is not SZDD has no expanded name: it is already what it should be.
  if (!SzddGetExpandedName(source, expanded)) {
    return;
  }
  (void)SzddExpandFile(source, expanded);
}

void Run(int argc, const char* const* argv) {
  int64_t processId = 0;
  if (argc < 2 || !ParseProcessId(argv[1], processId)) {
    return;
  }
  // Ids that name no process (0, negative) are waited for no more than a process that ended.
  if (processId > 0) {
    WaitForProcessEnd(static_cast<uint32_t>(processId));
  }
  for (int i = 3; i < argc; ++i) {
    InstallComponent(argv[i]);
  }
  if (argc >= 3) {
    TPosixShell shell;
    (void)shell.WinExec(argv[2], SW_SHOW);
  }
}

}  // namespace zen::updater
