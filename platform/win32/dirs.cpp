/*
 * Answers where the system's directories are and prepares directories for use. The queries share
 * AskSystem, which deals with buffer sizes and turns the answer into UTF-8. TempPath also creates
 * its directory through MakePrivateDirectory, which leaves the verdict on whatever is at the path
 * to CheckPrivateDirectory.
 */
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
  // A length that fits excludes the terminator, one that does not fit includes it. With 261
  // characters, an answer of 300 grows the buffer to 301 and the next call returns 299. The value
  // can grow between calls, hence several attempts, but not endless ones.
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
    // Drops "." components and leaves ".." alone. Skipping two characters stops at the next
    // separator, so runs like "/././" collapse too: "C:/./a/." becomes "C:\a".
    const bool dotComponent = IsSeparator(path[i]) && i + 1 < path.size() && path[i + 1] == '.' &&
                              (i + 2 == path.size() || IsSeparator(path[i + 2]));
    if (dotComponent) {
      // A final "." directly under the root must keep its separator: "C:/." gives "C:\", as "C:"
      // alone would mean the drive's current directory.
      if (i + 2 == path.size() && (out.empty() || out.back() == ':')) out += '\\';
      i += 2;
      continue;
    }
    out += path[i] == '/' ? '\\' : path[i];
    ++i;
  }
  return out;
}

std::string TNativeSystemDirs::WindowsDirectory() const {
  return AskSystem([](DWORD size, wchar_t* buffer) { return GetWindowsDirectoryW(buffer, size); });
}

std::string TNativeSystemDirs::CurrentDirectory() const {
  return AskSystem([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); });
}

std::string TNativeSystemDirs::TempPath() const {
  const std::string path =
      AskSystem([](DWORD size, wchar_t* buffer) { return GetTempPathW(size, buffer); });
  if (path.empty()) {
    throw EPlatformError(
        ecInOut, "The system names no temporary directory: " + SystemErrorText(GetLastError()) +
                     ". Set TMP to a directory of your own.");
  }
  std::string advice;
  // The call runs before the argument of ThrowIfFailed is built, so advice is already filled in
  // there.
  MakePrivateDirectory(path, &advice)
      .ThrowIfFailed(advice + " Or set TMP to another directory of your own.");
  return path;
}

// No file system here refuses to start programs.
std::string TNativeSystemDirs::ProgramTempPath() const {
  return TempPath();
}

TStatus CheckPrivateDirectory(const std::string& path) {
  const std::string context = "The directory " + path + " cannot hold this user's private files";
  // "C:\Temp\" names what "C:\Temp" names, but a file would not be found with the separator.
  std::string name = path;
  // "C:\" keeps its separator because of the colon before it, and a lone "\" because of the size
  // test.
  while (name.size() > 1 && IsSeparator(name.back()) && name[name.size() - 2] != ':') {
    name.pop_back();
  }
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return TStatus::Failure(ecInOut, context, "it cannot be read: " + SystemErrorText(error),
                            error);
  }
  // Needed besides the next test, since a link to a directory carries the directory attribute as
  // well.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return TStatus::Failure(ecInOut, context, "it is a link (a reparse point), not a directory");
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return TStatus::Failure(ecInOut, context, "it is not a directory");
  }
  return {};
}

TStatus MakePrivateDirectory(const std::string& path, std::string* advice) {
  const DWORD error =
      CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
  // "Already exists" is reported for a plain file too, so it only passes the path on to the check
  // below.
  if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
    if (advice) *advice = "Check that its parent directory exists and is writable.";
    return TStatus::Failure(ecInOut, "Cannot create the directory " + path, SystemErrorText(error),
                            error);
  }
  TStatus checked = CheckPrivateDirectory(path);
  if (!checked.Ok() && advice) {
    *advice =
        "It must be a directory of yours, not a link. Remove it or correct it, then try again.";
  }
  return checked;
}

TStatus EnterDirectory(const std::string& dir) {
  const std::string context = "Cannot enter the directory \"" + dir + "\"";
  // An empty name is refused here, without asking the system.
  if (dir.empty()) {
    return TStatus::Failure(ecInOut, context, SystemErrorText(ERROR_PATH_NOT_FOUND),
                            ERROR_PATH_NOT_FOUND);
  }
  if (!SetCurrentDirectoryW(Utf8ToWide(dir).c_str())) {
    const DWORD error = GetLastError();
    return TStatus::Failure(ecInOut, context, SystemErrorText(error), error);
  }
  return {};
}

// Unlike CheckPrivateDirectory, accepts a link to a directory; a missing path gives false.
bool AllowsPrograms(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace zen
