#include "cabfdi/cabfdi.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/cabinet.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace zen {
namespace {

constexpr int OF_READ = 0;
constexpr TFdiHandle HFILE_ERROR = -1;

// Module state, read by CabNotify: one extraction at a time.
std::string CabTargetDir;
bool CabUseCurrentDir = false;
// True during the first pass over a cabinet, which only vets the stored names.
bool CabCheckNamesOnly = false;

// The files handed to the library, by handle (the file's Id(), never 0). An output file's data
// goes to a temporary file that replaces the final name only when the library hands the file
// back complete.
std::map<TFdiHandle, TFileHandle> CabInputs;
std::map<TFdiHandle, std::unique_ptr<TAtomicFileWriter>> CabOutputs;

// Text before the last separator of a stored or native name ("" when there is none).
std::string DirectoryPart(const std::string& name) {
  std::string::size_type slash = name.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// A stored name may only name something below the target directory.
bool IsSafeStoredName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') {
    return false;
  }
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  std::string::size_type start = 0;
  while (start <= name.size()) {
    std::string::size_type end = name.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = name.size();
    }
    if (name.compare(start, end - start, "..") == 0) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

void* CabAlloc(uint32_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

void CabFree(void* block) {
  std::free(block);
}

// Opens an existing regular file for reading. Anything else (a directory, a pipe) is refused
// without blocking on it.
TFdiHandle CabOpen(const char* name, int flags, int permission) {
  (void)permission;
  if (flags != OF_READ) {
    return HFILE_ERROR;
  }
  TFileHandle file = OpenRegularFileForReading(NativePath(name));
  if (!file.Valid()) {
    return HFILE_ERROR;
  }
  const TFdiHandle handle = file.Id();
  CabInputs[handle] = std::move(file);
  return handle;
}

int32_t CabRead(TFdiHandle handle, void* buffer, uint32_t count) {
  auto it = CabInputs.find(handle);
  if (it == CabInputs.end() || count > INT32_MAX) {
    return -1;
  }
  return static_cast<int32_t>(it->second.Read(buffer, count));
}

int32_t CabWrite(TFdiHandle handle, const void* buffer, uint32_t count) {
  auto it = CabOutputs.find(handle);
  if (it == CabOutputs.end() || count > INT32_MAX || !it->second->Write(buffer, count)) {
    return -1;
  }
  return static_cast<int32_t>(count);
}

// The library closes an output handle itself only when it abandons the file part-way: the
// unfinished data is dropped and whatever stood under the final name stays.
int32_t CabClose(TFdiHandle handle) {
  if (CabOutputs.erase(handle) > 0) {
    return 0;
  }
  auto it = CabInputs.find(handle);
  if (it == CabInputs.end()) {
    return -1;
  }
  const bool closed = it->second.Close();
  CabInputs.erase(it);
  return closed ? 0 : -1;
}

int64_t CabSeek(TFdiHandle handle, int64_t distance, int origin) {
  auto it = CabInputs.find(handle);
  if (it == CabInputs.end()) {
    return -1;
  }
  return it->second.Seek(distance, origin);
}

// MS-DOS date and time as seconds since 1970, read as UTC: no time-zone conversion. False for
// a value that names no real moment (month 0, day 31 of April, hour 25...).
bool DosDateTimeToSeconds(uint16_t date, uint16_t time, int64_t& out) {
  const int day = date & 0x1F;
  const int month = (date >> 5) & 0x0F;
  const int year = 1980 + (date >> 9);
  const int second = (time & 0x1F) * 2;
  const int minute = (time >> 5) & 0x3F;
  const int hour = time >> 11;
  if (hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) {
    return false;
  }
  const int64_t days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  out = days * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

TFdiHandle CreateOutput(const char* storedName) {
  std::string stored = storedName;
  if (!IsSafeStoredName(stored)) {
    return -1;
  }

  // The directory of the file; only its last level is created.
  std::string directory;
  if (CabUseCurrentDir) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(NativePath(stored), ec);
    directory =
        ec ? NativePath(DirectoryPart(stored)) : full.lexically_normal().parent_path().string();
  } else {
    directory = NativePath(CabTargetDir + DirectoryPart(stored));
  }
  if (!directory.empty() && !IsDirectory(directory)) {
    (void)CreateDirectoryLevel(directory);
  }

  std::string finalName = NativePath(CabTargetDir + stored);
  if (IsWriteProtected(finalName)) {
    return -1;
  }
  // The temporary file sits beside the final one so that the rename stays within one file
  // system. Each extracted file reaches the disk before it replaces the earlier one, so a crash
  // never leaves an empty file in its place; it takes the default permission bits, not those
  // of a file it replaces.
  auto output = std::make_unique<TAtomicFileWriter>();
  if (!output->Create(finalName, "cab",
                      TAtomicWriteOptions{.KeepPermissions = false, .Sync = true})) {
    return -1;
  }
  const TFdiHandle handle = output->Id();
  CabOutputs[handle] = std::move(output);
  return handle;
}

// Completes an output file: stored time as last-write time, closed, moved into place. A file
// that cannot be closed or moved fails the extraction instead of being reported as written.
TFdiHandle FinishOutput(const TFdiNotification& n) {
  auto it = CabOutputs.find(n.hf);
  if (it == CabOutputs.end()) {
    return -1;
  }
  std::unique_ptr<TAtomicFileWriter> output = std::move(it->second);
  CabOutputs.erase(it);
  int64_t seconds = 0;
  if (DosDateTimeToSeconds(n.date, n.time, seconds)) {
    (void)output->SetLastWriteTime(seconds);
  }
  return output->Commit() ? 1 : -1;
}

TFdiHandle CabNotify(TFdiNotificationType type, TFdiNotification* n) {
  switch (type) {
    case fdintCOPY_FILE:
      if (CabCheckNamesOnly) {
        return IsSafeStoredName(n->psz1) ? 0 : -1;
      }
      return CreateOutput(n->psz1);
    case fdintCLOSE_FILE_INFO:
      return FinishOutput(*n);
    case fdintNEXT_CABINET:
      // Asked again, the next cabinet was not found beside the first: it will not appear.
      return n->fdie == fdieNONE ? 0 : -1;
    default:
      return 0;
  }
}

// Output files the library left open (it should leave none) are dropped, not kept half-done.
void DropOpenOutputs() {
  CabOutputs.clear();
}

}  // namespace

int32_t ExtractCabinet(const std::string& CabFile, const std::string& TargetDir) {
  TFdiHandle probe = CabOpen(CabFile.c_str(), OF_READ, 0);
  if (probe == HFILE_ERROR) {
    return -1;
  }
  (void)CabClose(probe);

  CabTargetDir = TargetDir;
  TErf erf;
  TFdiContext* context =
      FdiCreate(CabAlloc, CabFree, CabOpen, CabRead, CabWrite, CabClose, CabSeek, cpu80386, &erf);
  if (context == nullptr) {
    return -1;
  }

  bool isCabinet = false;
  TFdiHandle handle = CabOpen(CabFile.c_str(), OF_READ, 0);
  if (handle != HFILE_ERROR) {
    TFdiCabinetInfo info;
    isCabinet = FdiIsCabinet(context, handle, &info);
    (void)CabClose(handle);
  }

  bool copied = false;
  if (isCabinet) {
    CabUseCurrentDir = TargetDir.empty();

    const std::string native = NativePath(CabFile);
    std::string::size_type slash = native.rfind('/');
    const std::string cabinetName = slash == std::string::npos ? native : native.substr(slash + 1);

    std::error_code ec;
    std::string full = std::filesystem::absolute(native, ec).lexically_normal().string();
    std::string cabinetPath;
    if (!ec) {
      std::string::size_type cut = full.rfind('/');
      // The root keeps its separator, so a cabinet there yields "//".
      cabinetPath = cut == std::string::npos ? std::string() : full.substr(0, cut == 0 ? 1 : cut);
      cabinetPath += '/';
    }

    if (!ec) {
      // Every stored name is vetted before the first byte is written.
      CabCheckNamesOnly = true;
      bool namesOk = FdiCopy(context, cabinetName.c_str(), cabinetPath.c_str(), 0, CabNotify,
                             nullptr, nullptr);
      CabCheckNamesOnly = false;
      copied = namesOk && FdiCopy(context, cabinetName.c_str(), cabinetPath.c_str(), 0, CabNotify,
                                  nullptr, nullptr);
    }
    DropOpenOutputs();
  }

  bool destroyed = FdiDestroy(context);
  CabInputs.clear();  // none should be left; none may leak
  return isCabinet && copied && destroyed ? 0 : -1;
}

}  // namespace zen
