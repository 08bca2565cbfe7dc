#include "platform/dirs.h"
#include "platform/win32/dirs.h"

#include <windows.h>

#include <functional>

#include "formats/error.h"
#include "platform/win32/wide.h"

namespace zen {

namespace {

// A system call that fills a buffer and answers the length, or the size it needs when the
// buffer is too small; "" when it fails.
std::string AskSystem(const std::function<DWORD(DWORD size, wchar_t* buffer)>& call) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) return WideToUtf8(buffer.substr(0, length));
    buffer.assign(static_cast<std::size_t>(length) + 1, L'\0');
  }
  return {};
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::string NativePath(const std::string& path) {
  return path;
}

std::string DisplayPath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size();) {
    const bool dotComponent = IsSeparator(path[i]) && i + 1 < path.size() && path[i + 1] == '.' &&
                              (i + 2 == path.size() || IsSeparator(path[i + 2]));
    if (dotComponent) {
      if (i + 2 == path.size() && (out.empty() || out.back() == ':')) out += '\\';
      i += 2;
      continue;
    }
    out += path[i] == '/' ? '\\' : path[i];
    ++i;
  }
  return out;
}

std::string TWin32SystemDirs::WindowsDirectory() const {
  return AskSystem([](DWORD size, wchar_t* buffer) { return GetWindowsDirectoryW(buffer, size); });
}

std::string TWin32SystemDirs::CurrentDirectory() const {
  return AskSystem([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
}

std::string TWin32SystemDirs::TempPath() const {
  const std::string path =
      AskSystem([](DWORD size, wchar_t* buffer) { return GetTempPathW(size, buffer); });
  if (path.empty()) {
    throw EPlatformError(
        ecInOut, "The system names no temporary directory: " + SystemErrorText(GetLastError()) +
                     ". Set TMP to a directory of your own.");
  }
  try {
    MakePrivateDirectory(path);
  } catch (const EPlatformError& e) {
    throw EPlatformError(ecInOut,
                         std::string(e.what()) + " Or set TMP to another directory of your own.");
  }
  return path;
}

std::string PrivateDirectoryProblem(const std::string& path) {
  // "C:\Temp\" names what "C:\Temp" names, but a file would not be found with the separator.
  std::string name = path;
  while (name.size() > 1 && IsSeparator(name.back()) && name[name.size() - 2] != ':') {
    name.pop_back();
  }
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return "it cannot be read: " + SystemErrorText(GetLastError());
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return "it is a link (a reparse point), not a directory";
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is not a directory";
  return {};
}

void MakePrivateDirectory(const std::string& path) {
  const DWORD error =
      CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
  if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
    throw EPlatformError(ecInOut, "Cannot create the directory " + path + ": " +
                                      SystemErrorText(error) +
                                      ". Check that its parent directory exists and is writable.");
  }
  const std::string problem = PrivateDirectoryProblem(path);
  if (!problem.empty()) {
    throw EPlatformError(ecInOut, "The directory " + path +
                                      " cannot hold this user's private files: " + problem +
                                      ". It must be a directory of yours, not a link. Remove it "
                                      "or correct it, then try again.");
  }
}

bool AllowsPrograms(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace zen
