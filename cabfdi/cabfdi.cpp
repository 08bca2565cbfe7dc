#include "cabfdi/cabfdi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "platform/cabinet.h"
#include "platform/dirs.h"

namespace zen {
namespace {

constexpr int OF_READ = 0;
constexpr TFdiHandle HFILE_ERROR = -1;

// Module state, read by CabNotify: one extraction at a time.
std::string CabTargetDir;
bool CabUseCurrentDir = false;
// True during the first pass over a cabinet, which only vets the stored names.
bool CabCheckNamesOnly = false;

// An output file being written: its data goes to TempName, which replaces FinalName only when
// the library hands the file back complete.
struct TOutputFile {
  std::string TempName;
  std::string FinalName;
};
std::map<TFdiHandle, TOutputFile> CabOutputs;
unsigned CabTempCounter = 0;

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

// Keeps descriptor 0 out of the handle space: an output handle of 0 would read as "skip this
// file" to the library.
int AwayFromZero(int fd) {
  if (fd != 0) {
    return fd;
  }
  int other = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return other;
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
  int fd = open(NativePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return HFILE_ERROR;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return HFILE_ERROR;
  }
  fd = AwayFromZero(fd);
  return fd < 0 ? HFILE_ERROR : fd;
}

int32_t CabRead(TFdiHandle handle, void* buffer, uint32_t count) {
  if (count > INT32_MAX) {
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(static_cast<int>(handle), out + done, count - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t CabWrite(TFdiHandle handle, const void* buffer, uint32_t count) {
  if (count > INT32_MAX) {
    return -1;
  }
  const auto* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(static_cast<int>(handle), in + done, count - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return -1;
    }
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// The library closes an output handle itself only when it abandons the file part-way: the
// unfinished data is dropped and whatever stood under the final name stays.
int32_t CabClose(TFdiHandle handle) {
  auto it = CabOutputs.find(handle);
  if (it != CabOutputs.end()) {
    close(static_cast<int>(handle));
    unlink(it->second.TempName.c_str());
    CabOutputs.erase(it);
    return 0;
  }
  return close(static_cast<int>(handle)) == 0 ? 0 : -1;
}

int64_t CabSeek(TFdiHandle handle, int64_t distance, int origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    return -1;
  }
  off_t position = lseek(static_cast<int>(handle), static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

// MS-DOS date and time as a point in time, read as UTC: no time-zone conversion. False for a
// value that names no real moment (month 0, day 31 of April, hour 25...).
bool DosDateTimeToTime(uint16_t date, uint16_t time, timespec& out) {
  int day = date & 0x1F;
  int month = (date >> 5) & 0x0F;
  int year = 1980 + (date >> 9);
  int second = (time & 0x1F) * 2;
  int minute = (time >> 5) & 0x3F;
  int hour = time >> 11;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
    return false;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  out.tv_sec = timegm(&tm);
  out.tv_nsec = 0;
  return true;
}

// True when an existing file must not be overwritten: it has no write permission (the
// read-only attribute here), is not writable by us, or is a directory.
bool IsProtected(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) {
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    return false;  // the link itself is replaced, never written through
  }
  if (S_ISDIR(st.st_mode)) {
    return true;
  }
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(name.c_str(), W_OK) != 0;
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
  if (!directory.empty()) {
    struct stat st;
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      (void)mkdir(directory.c_str(), 0777);
    }
  }

  std::string finalName = NativePath(CabTargetDir + stored);
  if (IsProtected(finalName)) {
    return -1;
  }
  // The temporary name sits beside the final one so that the rename stays within one file
  // system; it is short so that it fits wherever the final name fits.
  std::string tempDirectory = DirectoryPart(finalName);
  if (tempDirectory.empty() && !finalName.empty() && finalName[0] == '/') {
    tempDirectory = "/";
  }
  std::string tempPrefix = (tempDirectory.empty() ? std::string() : tempDirectory + "/") + ".cab~" +
                           std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tempName = tempPrefix + std::to_string(++CabTempCounter);
    int fd = open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      return -1;
    }
    fd = AwayFromZero(fd);
    if (fd < 0) {
      unlink(tempName.c_str());
      return -1;
    }
    CabOutputs[fd] = TOutputFile{tempName, finalName};
    return fd;
  }
  return -1;
}

// Completes an output file: stored time as last-write time, closed, moved into place. A file
// that cannot be closed or moved fails the extraction instead of being reported as written.
TFdiHandle FinishOutput(const TFdiNotification& n) {
  auto it = CabOutputs.find(n.hf);
  if (it == CabOutputs.end()) {
    return -1;
  }
  TOutputFile output = it->second;
  CabOutputs.erase(it);
  int fd = static_cast<int>(n.hf);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // last-access time stays as the system set it
  if (DosDateTimeToTime(n.date, n.time, times[1])) {
    (void)futimens(fd, times);
  }
  bool ok = close(fd) == 0;
  ok = ok && rename(output.TempName.c_str(), output.FinalName.c_str()) == 0;
  if (!ok) {
    unlink(output.TempName.c_str());
    return -1;
  }
  return 1;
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
  for (auto& [handle, output] : CabOutputs) {
    close(static_cast<int>(handle));
    unlink(output.TempName.c_str());
  }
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
  return isCabinet && copied && destroyed ? 0 : -1;
}

}  // namespace zen
