#include "platform/win32/lock.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <vector>

#include "platform/win32/wide.h"

namespace zen {
namespace {

// The SID of the user the process runs as, in its text form ("S-1-5-21-..."); "" when unknown.
std::string CurrentUserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::string text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = WideToUtf8(sid);
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

std::string InstanceLockName(const std::string& title) {
  const std::string user = CurrentUserSidText();
  if (user.empty()) return {};
  std::string name = "Local\\" + title + "-" + user;
  for (std::size_t i = 6; i < name.size(); ++i) {
    if (name[i] == '\\') name[i] = '_';
  }
  return name;
}

void TNativeInstanceLock::Release(std::intptr_t handle) {
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

TInstanceResult TNativeInstanceLock::TakeFromSystem() {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(place_).c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr) return irNoLock;  // refused to us, or the name is another kind of object
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return irRunning;
  }
  held_ = reinterpret_cast<std::intptr_t>(mutex);
  return irFirst;
}

std::unique_ptr<IInstanceLock> MakeInstanceLock(const std::string& title) {
  return std::make_unique<TMutexInstanceLock>(InstanceLockName(title));
}

}  // namespace zen
