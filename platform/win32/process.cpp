#include "platform/process.h"
#include "platform/win32/process.h"

#include <windows.h>

#include <algorithm>

#include "formats/cmdline.h"
#include "platform/dirs.h"
#include "platform/win32/wide.h"

// The C run-time's own splitting of the command line into wide-character arguments (msvcrt);
// declared by no public header.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              void* startupInfo);

namespace zen {
namespace {

// The longest command line CreateProcessW takes, its terminating NUL included.
constexpr std::size_t kMaxCommandLine = 32767;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The directory part of a path, without its last separator; "" when there is none.
std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string SystemDirectory(UINT (*ask)(wchar_t*, UINT)) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = ask(buffer, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::string()
                                          : WideToUtf8(std::wstring(buffer, length));
}

UINT AskSystemDirectory(wchar_t* buffer, UINT size) {
  return GetSystemDirectoryW(buffer, size);
}

UINT AskWindowsDirectory(wchar_t* buffer, UINT size) {
  return GetWindowsDirectoryW(buffer, size);
}

std::string CurrentDirectoryOrEmpty() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, buffer.data());
  return length == 0 || length >= size ? std::string() : WideToUtf8(buffer.substr(0, length));
}

// The directories of PATH (separated by ';', each possibly in double quotes).
std::vector<std::string> PathDirectories() {
  std::vector<std::string> dirs;
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return dirs;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), size);
  if (length == 0 || length >= size) return dirs;
  const std::string path = WideToUtf8(value.substr(0, length));
  std::size_t begin = 0;
  for (;;) {
    const std::size_t semicolon = path.find(';', begin);
    std::string dir = path.substr(begin, semicolon - begin);
    std::erase(dir, '"');
    dirs.push_back(std::move(dir));
    if (semicolon == std::string::npos) break;
    begin = semicolon + 1;
  }
  return dirs;
}

// A path written with the system's separator.
std::string BackslashPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool IsProgramFileAt(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    return false;
  }
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char signature[2] = {};
  DWORD count = 0;
  const BOOL read = ReadFile(file, signature, sizeof signature, &count, nullptr);
  CloseHandle(file);
  return read && count == 2 && signature[0] == 'M' && signature[1] == 'Z';
}

}  // namespace

std::string ProgramFile(const std::string& path) {
  if (path.empty() || IsSeparator(path.back())) return {};
  if (IsProgramFileAt(path)) return path;
  const std::size_t separator = path.find_last_of("\\/:");
  const std::size_t dot = path.rfind('.');
  const bool hasExtension =
      dot != std::string::npos && (separator == std::string::npos || dot > separator);
  if (!hasExtension && IsProgramFileAt(path + ".exe")) return path + ".exe";
  return {};
}

std::string QuoteArgument(const std::string& argument) {
  std::string text = argument;
  std::erase(text, '"');
  const bool blank = text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
                       const auto u = static_cast<unsigned char>(c);
                       return u >= 1 && u <= ' ';
                     });
  return blank ? "\"" + text + "\"" : text;
}

std::string ExecutablePath() {
  // The system cuts the name to the buffer without saying so, apart from filling it whole.
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= kMaxCommandLine) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return WideToUtf8(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

bool IsStartableProgram(const std::string& path) {
  return !ProgramFile(path).empty();
}

TProgramLookup ProgramLookup() {
  TProgramLookup lookup;
  lookup.Directories.push_back(DirectoryOf(ExecutablePath()));
  lookup.Directories.push_back(CurrentDirectoryOrEmpty());
  lookup.Directories.push_back(SystemDirectory(AskSystemDirectory));
  lookup.Directories.push_back(SystemDirectory(AskWindowsDirectory));
  for (std::string& dir : PathDirectories()) {
    lookup.Directories.push_back(std::move(dir));
  }
  // ResolveCommandLine joins a directory and a name with '/'; a separator of the directory's
  // own is dropped so that none is doubled.
  for (std::string& dir : lookup.Directories) {
    while (dir.size() > 1 && IsSeparator(dir.back()) && dir[dir.size() - 2] != ':') {
      dir.pop_back();
    }
  }
  lookup.IsProgram = IsStartableProgram;
  lookup.NativePath = NativePath;
  return lookup;
}

std::vector<std::string> ProgramArguments(const std::string& commandLine) {
  std::vector<std::string> args = ResolveCommandLine(commandLine, ProgramLookup());
  if (!args.empty()) {
    args[0] = BackslashPath(ProgramFile(args[0]));
    if (args[0].empty()) args.clear();  // replaced or removed since it was found
  }
  return args;
}

TStartedProcess StartProcess(const std::string& application, const std::string& commandLine,
                             int show, bool wait) {
  TStartedProcess result;
  std::wstring line = Utf8ToWide(commandLine.substr(0, commandLine.find('\0')));
  if (application.empty() || line.size() >= kMaxCommandLine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return result;
  }
  const std::wstring program = Utf8ToWide(application);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(show);
  PROCESS_INFORMATION process{};
  // The line is the program's own buffer: CreateProcessW may write into it.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return result;
  }
  CloseHandle(process.hThread);
  result.Started = true;
  result.ProcessId = process.dwProcessId;
  if (wait) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.ExitCode = code;
  }
  CloseHandle(process.hProcess);
  return result;
}

TStartedProcess StartCommandLine(const std::string& commandLine, int show, bool wait) {
  const std::vector<std::string> args = ProgramArguments(commandLine);
  if (args.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  return StartProcess(args[0], commandLine, show, wait);
}

namespace {

// argv as one command line: argv[0] resolved to its program file (a bare name looked up like a
// command line's), every argument quoted for SplitCommandLine.
TStartedProcess StartArguments(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty() || argv[0].empty()) return {};
  std::string line = QuoteArgument(argv[0]);
  const std::vector<std::string> program = ProgramArguments(line);
  if (program.empty()) return {};
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line.append(" ").append(QuoteArgument(argv[i]));
  }
  return StartProcess(program[0], line, SW_SHOWNORMAL, wait);
}

}  // namespace

bool StartProgram(const std::vector<std::string>& argv) {
  return StartArguments(argv, false).Started;
}

bool StartProgramAndWait(const std::vector<std::string>& argv) {
  return StartArguments(argv, true).Started;
}

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(::GetCurrentProcessId());
}

void WaitForProcessEnd(uint32_t pid) {
  if (pid == 0) return;
  // No such process, or one we may not wait for: it is not the one the caller started (that one
  // runs as the same user), so there is nothing to wait for.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;
  if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
    CloseHandle(process);
    WaitForProcessEndPolling(pid);
    return;
  }
  CloseHandle(process);
}

void WaitForProcessEndPolling(uint32_t pid) {
  if (pid == 0) return;
  // Opened afresh each time, as the id alone would be checked; the state is the process
  // object's (an exit code proves nothing: a program may end with STILL_ACTIVE's value).
  for (;;) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return;
    const DWORD state = WaitForSingleObject(process, 0);
    CloseHandle(process);
    if (state != WAIT_TIMEOUT) return;
    Sleep(50);
  }
}

std::vector<std::string> OwnArguments(int argc, const char* const* argv) {
  (void)argc;
  (void)argv;
  return SplitCommandLine(WideToUtf8(GetCommandLineW()));
}

std::vector<std::string> MainArguments(int argc, const char* const* argv) {
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** arguments = nullptr;
  wchar_t** environment = nullptr;
  int newMode = 0;  // _startupinfo: malloc failures return NULL, the default the start-up set
  if (__wgetmainargs(&count, &arguments, &environment, 0, &newMode) < 0 || arguments == nullptr) {
    return {};
  }
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) result.push_back(WideToUtf8(arguments[i]));
  return result;
}

}  // namespace zen
