#include "platform/win32/shell.h"

#include <windows.h>
// After windows.h, whose definitions it uses.
#include <shellapi.h>

#include <cstdint>

#include "platform/win32/process.h"
#include "platform/win32/wide.h"

namespace zen {

bool TNativeShell::WinExec(const std::string& commandLine, int show) {
  return StartCommandLine(commandLine, show, false).Started;
}

bool TNativeShell::ShellOpen(const std::string& address) {
  if (address.empty()) return false;
  const std::wstring target = Utf8ToWide(address);
  // The system's answer is a number in a handle's clothing: above 32 for success.
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<std::intptr_t>(result) > 32;
}

}  // namespace zen
