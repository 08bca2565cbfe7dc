#include "platform/userfiles.h"

#include <windows.h>

#include "platform/win32/files.h"
#include "platform/win32/wide.h"

namespace zen {

TStatus CheckFileReadable(const std::string& path) {
  const std::string context = "Cannot read \"" + path + "\"";
  if (path.empty()) {
    return TStatus::Failure(ecInOut, context, SystemErrorText(ERROR_FILE_NOT_FOUND),
                            ERROR_FILE_NOT_FOUND);
  }
  // A directory opens too (FILE_FLAG_BACKUP_SEMANTICS), so that it is named for what it is
  // rather than with "access denied".
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return TStatus::Failure(ecInOut, context, SystemErrorText(error), error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool isDir =
      GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(h);
  return isDir ? TStatus::Failure(ecInOut, context, "it is a directory", ERROR_DIRECTORY)
               : TStatus();
}

bool IsExistingNonDirectory(const std::string& path) {
  if (path.empty()) return false;
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A console only: a file, a pipe or the NUL device (a character device, which _isatty would
// take for a terminal) cannot answer a question.
bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

}  // namespace zen
