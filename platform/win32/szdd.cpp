// SZDD files on the system's LZ expansion service (lz32: LZOpenFileW, LZCopy, GetExpandedNameW),
// behind platform/szdd.h. The service opens the files itself: the file system passed in is not
// used. The header is read here first (formats/szdd.h), because the service takes a file that
// is not SZDD as one to copy as it is, and a truncated one as a shorter file, without an error.
#include "platform/szdd.h"

#include <windows.h>
// clang-format off
#include <lzexpand.h>
// clang-format on

#include <atomic>
#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace zen {
namespace {

// The header of the file at path; false when it cannot be read or is not SZDD.
bool ReadHeader(const std::wstring& path, TSzddHeader& header) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  unsigned char buffer[kSzddHeaderSize];
  DWORD count = 0;
  const bool read = ReadFile(file, buffer, sizeof buffer, &count, nullptr) != FALSE;
  CloseHandle(file);
  return read && count == sizeof buffer && SzddReadHeader(buffer, sizeof buffer, header);
}

// An LZ32 handle that closes itself.
class TLzFile {
 public:
  TLzFile(const std::wstring& path, WORD mode) {
    std::wstring name = path;
    OFSTRUCT of{};
    handle_ = LZOpenFileW(name.data(), &of, mode);
  }
  ~TLzFile() { Close(); }
  TLzFile(const TLzFile&) = delete;
  TLzFile& operator=(const TLzFile&) = delete;
  bool Ok() const { return handle_ >= 0; }
  INT Handle() const { return handle_; }
  void Close() {
    if (handle_ >= 0) {
      LZClose(handle_);
      handle_ = -1;
    }
  }

 private:
  INT handle_ = -1;
};

// A new name beside target for the expansion to be written under:
// ".<target name>.tmp-<process id>-<n>".
std::wstring TemporaryBeside(const std::wstring& target) {
  static std::atomic<unsigned> serial{0};
  const std::wstring::size_type slash = target.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  return directory + L"." + name + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++serial);
}

// The expansion of src into the new file temp: exactly the header's length, on the disk.
bool ExpandInto(const std::wstring& src, const std::wstring& temp, uint32_t length) {
  TLzFile in(src, OF_READ | OF_SHARE_DENY_WRITE);
  if (!in.Ok()) {
    return false;
  }
  TLzFile out(temp, OF_CREATE | OF_WRITE | OF_SHARE_EXCLUSIVE);
  if (!out.Ok()) {
    return false;
  }
  // A truncated stream gives a short count and no error: the count is what tells.
  const LONG copied = LZCopy(in.Handle(), out.Handle());
  out.Close();
  in.Close();
  if (copied < 0 || static_cast<uint32_t>(copied) != length) {
    return false;
  }
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool flushed = FlushFileBuffers(file) != FALSE;
  return CloseHandle(file) != FALSE && flushed;
}

}  // namespace

bool SzddGetExpandedName(IFileSystem&, const std::string& path, std::string& expandedName) {
  const std::wstring wide = Utf8ToWide(path);
  TSzddHeader header;
  if (!ReadHeader(wide, header)) {
    return false;
  }
  std::wstring source = wide;
  // The expanded name is never longer than the compressed one; room to spare all the same.
  std::vector<wchar_t> buffer(source.size() + MAX_PATH, L'\0');
  if (GetExpandedNameW(source.data(), buffer.data()) != 1) {
    return false;
  }
  expandedName = WideToUtf8(buffer.data());
  return true;
}

bool SzddExpandFile(IFileSystem&, const std::string& src, const std::string& dst) {
  const std::wstring source = Utf8ToWide(src);
  const std::wstring target = Utf8ToWide(dst);
  TSzddHeader header;
  if (!ReadHeader(source, header)) {
    return false;
  }
  // Written beside the target and renamed over it only when complete, so the target is either
  // its old self or the whole expansion.
  const std::wstring temp = TemporaryBeside(target);
  if (!ExpandInto(source, temp, header.Length) ||
      !MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

bool SzddExpandToTemporary(IFileSystem&, const std::string& src, const std::string& dst,
                           std::string& tempPath) {
  tempPath.clear();
  const std::wstring source = Utf8ToWide(src);
  TSzddHeader header;
  if (!ReadHeader(source, header)) {
    return false;
  }
  const std::wstring temp = TemporaryBeside(Utf8ToWide(dst));
  if (!ExpandInto(source, temp, header.Length)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  tempPath = WideToUtf8(temp);
  return true;
}

}  // namespace zen
