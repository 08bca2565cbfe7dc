// What the small Windows helper programs of the tests write for a test to read: a whole file,
// through a temporary file and a rename, so that a reader sees all of it or nothing.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace zen::test {

// Writes text to path (UTF-8) through "<path>.tmp"; does nothing more when that cannot be made.
inline void WriteWhole(const std::string& path, const std::string& text) {
  const std::wstring target = zen::Utf8ToWide(path);
  const std::wstring temporary = target + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace zen::test
