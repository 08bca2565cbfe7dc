#include "updater/install.h"

#include <cstdlib>
#include <memory>

#include "cabfdi/cabfdi.h"
#include "cabfdi/install.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system_services.h"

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

void InstallComponent(IFileSystem& files, const std::string& component) {
  if (IsCabinetName(component)) {
    (void)ExtractCabinet(files, component, "");
    return;
  }
  // A file that is not SZDD is already what it should be. The component stays beside its
  // expansion: the handover names it, and a second run of the same handover finds it again.
  (void)ExpandInstalledFile(files, component, cfKeep);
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
  const std::unique_ptr<IFileSystem> files = NativeFileSystem();
  for (int i = 3; i < argc; ++i) {
    InstallComponent(*files, argv[i]);
  }
  if (argc >= 3) {
    (void)NativeShell()->WinExec(argv[2], SW_SHOW);
  }
}

}  // namespace zen::updater
