#include "platform/win32/files.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace zen {
namespace {

constexpr std::size_t kMaxTempBase = 200;  // keeps temporary names within the name limit
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLargestTransfer = 1u << 30;  // per ReadFile or WriteFile call
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

HANDLE Handle(TFileId id) {
  return reinterpret_cast<HANDLE>(id);
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// A failure of the file service with the system's reason for error.
TStatus SystemFailure(const std::string& context, DWORD error) {
  return TStatus::Failure(ecInOut, context, SystemErrorText(error), error);
}

TStatus LastFailure(const std::string& context) {
  return SystemFailure(context, GetLastError());
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The attributes of what is at path itself (a link is not followed); nothing when nothing is
// there or it cannot be queried.
std::optional<DWORD> OwnAttributes(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// What the file at path is, links followed (directories included).
std::optional<BY_HANDLE_FILE_INFORMATION> FollowedInfo(const std::string& path) {
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return info;
}

// The user the process runs as, read once.
const std::vector<unsigned char>& CurrentUserSid() {
  static const std::vector<unsigned char> sid = [] {
    std::vector<unsigned char> copy;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return copy;
    DWORD size = 0;
    (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      const auto* bytes = static_cast<const unsigned char*>(user);
      copy.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return copy;
  }();
  return sid;
}

// True when the owner of the open file is the user the process runs as.
bool OwnedByCurrentUser(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::vector<unsigned char>& user = CurrentUserSid();
  const bool same =
      owner != nullptr && !user.empty() && EqualSid(owner, const_cast<unsigned char*>(user.data()));
  LocalFree(descriptor);
  return same;
}

// True when no process with this id runs any more (a process that ended but whose handle someone
// still holds counts as gone). A process we may not look at is taken as running.
bool ProcessHasEnded(uint32_t pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Removes the entry name of dir when it is a stale temporary file of ours: a regular file of this
// user (a link is opened as itself and left) whose process has ended. The file is removed through
// the handle it was checked with.
void RemoveIfStale(const std::string& dir, const std::string& name) {
  const uint32_t owner = TemporaryFileOwner(name);
  if (owner == 0 || owner == GetCurrentProcessId() || !ProcessHasEnded(owner)) return;
  const HANDLE h = CreateFileW(SystemPath(dir + name).c_str(), DELETE | READ_CONTROL, kShareAll,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info) && GetFileType(h) == FILE_TYPE_DISK &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
      OwnedByCurrentUser(h)) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    (void)SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(h);
}

// Removes the temporary files that killed processes of ours left in dir (a path that is empty
// or ends with a separator or a drive colon). False when the directory cannot be read.
bool SweepStaleTemporaryFiles(const std::string& dir) {
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileExW(SystemPath(dir + "*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (entry.cFileName[0] == L'.' && entry.cFileName[1] != L'.') {
      RemoveIfStale(dir, WideToUtf8(entry.cFileName));
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return true;
}

// SweepOnce of platform/native_files.h with the last error kept.
void SweepOnce(const std::string& dir) {
  const DWORD saved = GetLastError();
  zen::SweepOnce(dir, SweepStaleTemporaryFiles);
  SetLastError(saved);
}

// The directory part of a path with its separator (or drive colon); empty for a bare name.
std::string DirectoryPart(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1]) && !(end == 2 && path[1] == ':')) --end;
  return path.substr(0, end);
}

// The first kMaxTempBase bytes of a name, never cutting a character of UTF-8 in two.
std::string CutName(std::string name) {
  if (name.size() <= kMaxTempBase) return name;
  std::size_t cut = kMaxTempBase;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

// The read-only attribute for permission bits without any write bit.
DWORD ReadOnlyFor(unsigned mode) {
  return (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  // 248: the limit of a directory's path (MAX_PATH less room for an 8.3 name).
  if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

struct TNativeFileSystem::TSystem {
  // Opens path with CreateFileW and hands it out as a handle of files. A link opened as itself
  // (FILE_FLAG_OPEN_REPARSE_POINT in flags) is closed again and refused.
  static TStatus OpenHandle(TNativeFileSystem& files, const std::string& path, DWORD access,
                            DWORD disposition, DWORD flags, const std::string& context,
                            TFileHandle& file);
};

TStatus TNativeFileSystem::TSystem::OpenHandle(TNativeFileSystem& files, const std::string& path,
                                               DWORD access, DWORD disposition, DWORD flags,
                                               const std::string& context, TFileHandle& file) {
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), access, kShareAll, nullptr, disposition,
                               flags | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastFailure(context);
  TFileHandle opened = files.Adopt(reinterpret_cast<TFileId>(h));
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return LastFailure(context);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      return TStatus::Failure(ecInOut, context, "it is a link (a reparse point)",
                              ERROR_CANT_ACCESS_FILE);
    }
  }
  file = std::move(opened);
  return {};
}

TStatus TNativeFileSystem::OpenForReading(const std::string& path, TFollowLinks follow,
                                          TFileHandle& file) {
  return TSystem::OpenHandle(*this, path, GENERIC_READ, OPEN_EXISTING,
                             follow == flNoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0,
                             "Cannot open " + Quoted(path) + " for reading", file);
}

TStatus TNativeFileSystem::OpenRegularFileForReading(const std::string& path, TFileHandle& file) {
  const std::string context = "Cannot open " + Quoted(path) + " for reading";
  // Directories open too (FILE_FLAG_BACKUP_SEMANTICS), so that they are refused for what they
  // are rather than with "access denied".
  TFileHandle opened;
  TStatus status = TSystem::OpenHandle(*this, path, GENERIC_READ, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, context, opened);
  if (!status.Ok()) return status;
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE h = Handle(opened.Id());
  if (!GetFileInformationByHandle(h, &info)) return LastFailure(context);
  if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return TStatus::Failure(
        ecInOut, context, "it is not a regular file",
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_DIRECTORY : ERROR_BAD_FILE_TYPE);
  }
  file = std::move(opened);
  return status;
}

TStatus TNativeFileSystem::CreateNoFollow(const std::string& path, TFileHandle& file) {
  const std::string context = "Cannot create " + Quoted(path);
  // OPEN_ALWAYS and a cut rather than CREATE_ALWAYS: a link is opened as itself (and refused)
  // instead of being written through, and an existing file keeps its attributes.
  TFileHandle opened;
  TStatus status = TSystem::OpenHandle(*this, path, GENERIC_WRITE, OPEN_ALWAYS,
                                       FILE_FLAG_OPEN_REPARSE_POINT, context, opened);
  if (!status.Ok()) return status;
  if (!SetEndOfFile(Handle(opened.Id()))) return LastFailure(context);
  file = std::move(opened);
  return status;
}

TStatus TNativeFileSystem::CreateNew(const std::string& path, unsigned mode, TFileHandle& file) {
  return TSystem::OpenHandle(*this, path, GENERIC_WRITE, CREATE_NEW,
                             FILE_FLAG_OPEN_REPARSE_POINT | ReadOnlyFor(mode),
                             "Cannot create " + Quoted(path), file);
}

TStatus TNativeFileSystem::CreateTemporary(const std::string& target, const std::string& tag,
                                           unsigned permissions, TFileHandle& file,
                                           std::string& tempPath) {
  const std::string context = "Cannot create a temporary file beside " + Quoted(target);
  const std::string dir = DirectoryPart(target);
  const std::string base = CutName(target.substr(dir.size()));
  if (base.empty()) return SystemFailure(context, ERROR_DIRECTORY);
  SweepOnce(dir);
  // Process id and a process-wide counter make the name unique between processes and threads;
  // CREATE_NEW makes sure the name was not there before (a planted link included).
  static std::atomic<unsigned> counter{0};
  const std::string prefix =
      dir + "." + base + "." + tag + "-" + std::to_string(GetCurrentProcessId()) + "-";
  const DWORD attributes = permissions != 0 ? ReadOnlyFor(permissions) : 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix + std::to_string(counter++);
    TFileHandle created;
    TStatus status =
        TSystem::OpenHandle(*this, temp, GENERIC_WRITE, CREATE_NEW,
                            FILE_FLAG_OPEN_REPARSE_POINT | attributes, context, created);
    if (status.SystemCode() == ERROR_FILE_EXISTS || status.SystemCode() == ERROR_ALREADY_EXISTS) {
      continue;
    }
    if (!status.Ok()) return status;
    file = std::move(created);
    tempPath = std::move(temp);
    return status;
  }
  return SystemFailure(context, ERROR_FILE_EXISTS);
}

TStatus TNativeFileSystem::OpenExistingForWriting(const std::string& path, TFileHandle& file) {
  const std::string context = "Cannot open " + Quoted(path) + " for writing";
  TFileHandle opened;
  TStatus status = TSystem::OpenHandle(*this, path, GENERIC_WRITE, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, context, opened);
  if (!status.Ok()) return status;
  if (GetFileType(Handle(opened.Id())) != FILE_TYPE_DISK) {
    return TStatus::Failure(ecInOut, context, "it is not a regular file", ERROR_BAD_FILE_TYPE);
  }
  file = std::move(opened);
  return status;
}

TStatus TNativeFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  std::string pattern = dir;
  if (!pattern.empty() && !IsSeparator(pattern.back()) && pattern.back() != ':') pattern += "\\";
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileExW(SystemPath(pattern + "*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return LastFailure("Cannot read the directory " + Quoted(dir));
  do {
    const std::string name = WideToUtf8(entry.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return {};
}

TStatus TNativeFileSystem::Remove(const std::string& path) {
  const std::wstring name = SystemPath(path);
  if (DeleteFileW(name.c_str())) return {};
  DWORD error = GetLastError();
  // The system keeps a read-only file; POSIX removes it (the directory decides). So does this.
  const std::optional<DWORD> attributes = OwnAttributes(path);
  if (error == ERROR_ACCESS_DENIED && attributes && (*attributes & FILE_ATTRIBUTE_READONLY) &&
      !(*attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesW(name.c_str(), *attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (DeleteFileW(name.c_str())) return {};
    error = GetLastError();
    (void)SetFileAttributesW(name.c_str(), *attributes);
  }
  return SystemFailure("Cannot remove " + Quoted(path), error);
}

TStatus TNativeFileSystem::Rename(const std::string& from, const std::string& to) {
  if (!MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastFailure("Cannot rename " + Quoted(from) + " to " + Quoted(to));
  }
  return {};
}

TStatus TNativeFileSystem::CreateDirectoryLevel(const std::string& path) {
  if (!CreateDirectoryW(SystemPath(path).c_str(), nullptr)) {
    return LastFailure("Cannot create the directory " + Quoted(path));
  }
  return {};
}

TStatus TNativeFileSystem::RemoveDirectoryLevel(const std::string& path) {
  if (!RemoveDirectoryW(SystemPath(path).c_str())) {
    return LastFailure("Cannot remove the directory " + Quoted(path));
  }
  return {};
}

bool TNativeFileSystem::Exists(const std::string& path) {
  return OwnAttributes(path).has_value();
}

bool TNativeFileSystem::IsDirectory(const std::string& path) {
  const auto info = FollowedInfo(path);
  return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TNativeFileSystem::IsWriteProtected(const std::string& path) {
  const std::optional<DWORD> attributes = OwnAttributes(path);
  if (!attributes || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  if (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return true;
  // Whether the access rules let this process write it: an open for writing that changes
  // nothing. A file that another process holds without sharing is not protected by that.
  const HANDLE h = CreateFileW(SystemPath(path).c_str(), FILE_WRITE_DATA, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(h);
  return false;
}

bool TNativeFileSystem::IsSameFile(const std::string& a, const std::string& b) {
  const auto first = FollowedInfo(a);
  const auto second = FollowedInfo(b);
  return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
         first->nFileIndexHigh == second->nFileIndexHigh &&
         first->nFileIndexLow == second->nFileIndexLow;
}

std::optional<unsigned> TNativeFileSystem::RegularFilePermissions(const std::string& path) {
  const std::optional<DWORD> attributes = OwnAttributes(path);
  constexpr DWORD kNotRegular =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if (!attributes || (*attributes & kNotRegular)) return std::nullopt;
  return (*attributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0644u;
}

TStatus TNativeFileSystem::Read(TFileId id, void* buffer, std::size_t size, std::size_t& count) {
  auto* out = static_cast<unsigned char*>(buffer);
  count = 0;
  while (count < size) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - count, kLargestTransfer));
    DWORD read = 0;
    if (!ReadFile(Handle(id), out + count, chunk, &read, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
      return SystemFailure("Cannot read a file", error);
    }
    if (read == 0) break;
    count += read;
  }
  return {};
}

TStatus TNativeFileSystem::Write(TFileId id, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, kLargestTransfer));
    DWORD written = 0;
    if (!WriteFile(Handle(id), in, chunk, &written, nullptr)) {
      return LastFailure("Cannot write a file");
    }
    if (written == 0) return SystemFailure("Cannot write a file", ERROR_DISK_FULL);
    in += written;
    size -= written;
  }
  return {};
}

TStatus TNativeFileSystem::Seek(TFileId id, int64_t distance, TSeekOrigin origin,
                                int64_t& position) {
  const DWORD method = origin == soBegin     ? FILE_BEGIN
                       : origin == soCurrent ? FILE_CURRENT
                                             : FILE_END;
  LARGE_INTEGER move{};
  move.QuadPart = distance;
  LARGE_INTEGER moved{};
  if (!SetFilePointerEx(Handle(id), move, &moved, method)) {
    return LastFailure("Cannot move in a file");
  }
  position = moved.QuadPart;
  return {};
}

TStatus TNativeFileSystem::Sync(TFileId id) {
  if (!FlushFileBuffers(Handle(id))) return LastFailure("Cannot write a file to the disk");
  return {};
}

TStatus TNativeFileSystem::Close(TFileId id) {
  if (!CloseHandle(Handle(id))) return LastFailure("Cannot close a file");
  return {};
}

TStatus TNativeFileSystem::Query(TFileId id, TFileInfo& info) {
  BY_HANDLE_FILE_INFORMATION system{};
  if (!GetFileInformationByHandle(Handle(id), &system)) return LastFailure("Cannot query a file");
  info.Regular = GetFileType(Handle(id)) == FILE_TYPE_DISK &&
                 !(system.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  info.OwnedByCurrentUser = OwnedByCurrentUser(Handle(id));
  info.Size = (static_cast<uint64_t>(system.nFileSizeHigh) << 32) | system.nFileSizeLow;
  return {};
}

TStatus TNativeFileSystem::SetPermissions(TFileId id, unsigned mode) {
  const std::string context = "Cannot set the permissions of a file";
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(Handle(id), FileBasicInfo, &basic, sizeof basic)) {
    return LastFailure(context);
  }
  DWORD attributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) | ReadOnlyFor(mode);
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (attributes == basic.FileAttributes) return {};
  // Times of 0 are left as they are.
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes;
  if (!SetFileInformationByHandle(Handle(id), FileBasicInfo, &change, sizeof change)) {
    return LastFailure(context);
  }
  return {};
}

TStatus TNativeFileSystem::SetLastWriteTime(TFileId id, int64_t secondsSinceEpoch) {
  const std::string context = "Cannot set the last-write time of a file";
  if (secondsSinceEpoch < -kSecondsFrom1601To1970) {
    return SystemFailure(context, ERROR_INVALID_PARAMETER);
  }
  ULARGE_INTEGER ticks{};
  ticks.QuadPart = static_cast<uint64_t>(secondsSinceEpoch + kSecondsFrom1601To1970) * 10000000u;
  FILETIME time{};
  time.dwLowDateTime = ticks.LowPart;
  time.dwHighDateTime = ticks.HighPart;
  if (!SetFileTime(Handle(id), nullptr, nullptr, &time)) return LastFailure(context);
  return {};
}

unsigned DefaultFilePermissions() {
  return 0666;
}

}  // namespace zen
