#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>

namespace zen {

class TFileAccess {
 public:
  // Takes ownership of fd (or of nothing when fd < 0), moving it above the standard streams.
  static TFileHandle Adopt(int fd) {
    if (fd >= 0 && fd <= 2) {
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fd = moved;
    }
    return TFileHandle(fd);
  }
};

namespace {

constexpr std::size_t kMaxTempBase = 200;  // keeps temporary names within NAME_MAX

bool CloseKeepingErrno(int fd) {
  if (fd < 0) return true;
  // Linux releases the descriptor even when close fails: retrying could close another file.
  return ::close(fd) == 0;
}

// The tags under which this program writes temporary files; only those are ever swept.
constexpr std::string_view kOwnTags[] = {"part", "cab", "tmp"};

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The process id in a name of the form ".<name>.<own tag>-<pid>-<n>", or 0 for any other name.
pid_t TemporaryFileOwner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const std::size_t counterDash = name.rfind('-');
  if (counterDash == std::string_view::npos || !AllDigits(name.substr(counterDash + 1))) return 0;
  const std::string_view rest = name.substr(0, counterDash);
  const std::size_t pidDash = rest.rfind('-');
  if (pidDash == std::string_view::npos || !AllDigits(rest.substr(pidDash + 1))) return 0;
  const std::string_view head = rest.substr(0, pidDash);  // ".<name>.<tag>"
  for (const std::string_view tag : kOwnTags) {
    if (head.size() > tag.size() + 2 && head.ends_with(tag) &&
        head[head.size() - tag.size() - 1] == '.') {
      const long long pid = std::stoll(std::string(rest.substr(pidDash + 1)));
      return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
    }
  }
  return 0;
}

// Removes the temporary files that an earlier process of ours left in dir when it was killed:
// regular files of this user (never followed), named with one of our tags and the id of a
// process that no longer exists. A live process, whoever it is, keeps its files.
// False when the directory cannot be read.
bool SweepStaleTemporaryFiles(const std::string& dir) {
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* stream = ::fdopendir(dirFd);
  if (stream == nullptr) {
    ::close(dirFd);
    return false;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(stream)) {
    const pid_t owner = TemporaryFileOwner(entry->d_name);
    if (owner == 0 || owner == self) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    (void)::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(stream);
  return true;
}

// The sweep costs a directory scan: it is made once per directory and process (a cabinet of
// thousands of files scans its directories once). A directory that could not be read yet is
// tried again by the next write into it.
void SweepOnce(const std::string& dir) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (swept.contains(dir)) return;
  }
  const int saved = errno;
  if (SweepStaleTemporaryFiles(dir)) {
    const std::lock_guard<std::mutex> lock(mutex);
    swept.insert(dir);
  }
  errno = saved;
}

}  // namespace

TFileHandle::~TFileHandle() {
  if (fd_ >= 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int64_t TFileHandle::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool TFileHandle::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int64_t TFileHandle::Seek(int64_t distance, int origin) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    errno = EINVAL;
    return -1;
  }
  const off_t position = ::lseek(fd_, static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool TFileHandle::Sync() {
  return ::fsync(fd_) == 0;
}

bool TFileHandle::Close() {
  const int fd = fd_;
  fd_ = -1;
  return CloseKeepingErrno(fd);
}

bool TFileHandle::IsRegularFile() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool TFileHandle::IsOwnedByCurrentUser() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid();
}

bool TFileHandle::Size(uint64_t& size) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool TFileHandle::SetPermissions(unsigned mode) {
  return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0;
}

bool TFileHandle::SetLastWriteTime(int64_t secondsSinceEpoch) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
  times[1].tv_nsec = 0;
  return ::futimens(fd_, times) == 0;
}

TFileHandle OpenFileForReading(const std::string& path, TFollowLinks follow) {
  const int flags = O_RDONLY | O_CLOEXEC | (follow == flNoFollow ? O_NOFOLLOW : 0);
  return TFileAccess::Adopt(::open(path.c_str(), flags));
}

TFileHandle OpenRegularFileForReading(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  TFileHandle file = TFileAccess::Adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.Valid()) return file;
  const int flags = ::fcntl(file.Id(), F_GETFL);
  if (!file.IsRegularFile() || flags < 0 || ::fcntl(file.Id(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return TFileHandle();
  }
  return file;
}

TFileHandle CreateFileNoFollow(const std::string& path) {
  return TFileAccess::Adopt(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryLevel(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool IsWriteProtected(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return false;
  if (S_ISDIR(st.st_mode)) return true;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool TAtomicFileWriter::Create(const std::string& target, const std::string& tag,
                               TAtomicWriteOptions options) {
  Abort();
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = target.substr(dir.size());
  if (base.empty()) {
    errno = EISDIR;
    return false;
  }
  if (base.size() > kMaxTempBase) base.resize(kMaxTempBase);
  SweepOnce(dir);
  // Process id and a process-wide counter make the name unique between processes and threads;
  // O_EXCL makes sure the name was not there before (a planted link included).
  static std::atomic<unsigned> counter{0};
  const std::string prefix = dir + "." + base + "." + tag + "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix + std::to_string(counter++);
    const mode_t mode = options.Permissions != 0 ? (options.Permissions & 0777) : 0666;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    TFileHandle file = TFileAccess::Adopt(fd);
    if (!file.Valid() || (options.Permissions != 0 && !file.SetPermissions(mode))) {
      const int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      return false;
    }
    file_ = std::move(file);
    target_ = target;
    temp_ = std::move(temp);
    options_ = options;
    return true;
  }
  return false;
}

bool TAtomicFileWriter::Write(const void* data, std::size_t size) {
  return file_.Write(data, size);
}

bool TAtomicFileWriter::SetLastWriteTime(int64_t secondsSinceEpoch) {
  return file_.SetLastWriteTime(secondsSinceEpoch);
}

bool TAtomicFileWriter::Commit() {
  replaceFailed_ = false;
  if (!file_.Valid()) {
    errno = EBADF;
    return false;
  }
  bool ok = true;
  if (options_.KeepPermissions && options_.Permissions == 0) {
    // The replaced file itself (a link is replaced, not followed), and only its read, write and
    // execute bits: a set-user-id bit must not pass to new contents.
    struct stat existing {};
    if (::lstat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
      ok = file_.SetPermissions(existing.st_mode & 0777);
    }
  }
  ok = ok && (!options_.Sync || file_.Sync());
  ok = file_.Close() && ok;
  replaceFailed_ = ok && ::rename(temp_.c_str(), target_.c_str()) != 0;
  ok = ok && !replaceFailed_;
  if (!ok) {
    const int saved = errno;
    ::unlink(temp_.c_str());
    errno = saved;
  }
  temp_.clear();
  return ok;
}

void TAtomicFileWriter::Abort() {
  if (!file_.Valid()) return;
  const int saved = errno;
  (void)file_.Close();
  ::unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

TFileHandle CreateNewFile(const std::string& path, unsigned mode) {
  return TFileAccess::Adopt(::open(path.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   static_cast<mode_t>(mode & 0777)));
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace zen
