/*
 * Runs test_child.exe as a process owned by one object: the constructor starts it, Wait collects
 * its exit code, and the destructor ends it if it still runs. They share the process handle, which
 * stays null after a failed start.
 */
#include "tests/win32/test_child.h"

#include <filesystem>
#include <vector>

namespace zen::test {

TTestChild::TTestChild(const std::string& arguments) {
  std::vector<wchar_t> self(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  const std::filesystem::path program =
      std::filesystem::path(std::wstring(self.data(), length)).parent_path() / "test_child.exe";
  // CreateProcessW may write to the command line, so it gets a buffer of its own.
  std::wstring line =
      L"\"" + program.wstring() + L"\" " + std::filesystem::path(arguments).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
}

TTestChild::~TTestChild() {
  if (process_ == nullptr) return;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 1);
    // TerminateProcess only begins the end, so this waits until the process is gone.
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

int TTestChild::Wait() {
  if (process_ == nullptr || WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  return GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
}

}  // namespace zen::test
