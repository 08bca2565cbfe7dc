/*
 * Carries out file operations on descriptors and turns failed system calls into a TStatus with the
 * system's reason, while the yes-or-no queries answer false. Methods that open or create a file
 * pass the descriptor through AdoptDescriptor, which wraps it in a handle; Read, Write, Seek and
 * the other calls on open files take an id that Descriptor converts back. CreateTemporary puts its
 * file beside the target, so that Rename can later stay within one directory, and first sweeps out
 * leftovers of dead processes. The sweep finds the owner through the name, so the name pattern and
 * TemporaryFileOwner must agree.
 */
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zen {
namespace {

constexpr std::size_t kMaxTempBase = 200;  // keeps temporary names within NAME_MAX

// Removes the temporary files that an earlier process of ours left in dir when it was killed:
// regular files of this user (never followed), named with one of our tags and the id of a
// process that no longer exists. A live process, whoever it is, keeps its files.
// False when the directory cannot be read.
bool SweepStaleTemporaryFiles(const std::string& dir) {
  // The entries are examined and removed relative to this descriptor, so they stay those of the
  // directory that was read even if its path is renamed meanwhile.
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* stream = ::fdopendir(dirFd);
  // A failed fdopendir leaves the descriptor with the caller. After success it belongs to the
  // stream, and closedir releases both.
  if (stream == nullptr) {
    ::close(dirFd);
    return false;
  }
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(stream)) {
    const auto owner = static_cast<pid_t>(TemporaryFileOwner(entry->d_name));
    // Our own files may still be in use by another thread. An id of 0 must not reach kill below,
    // where it would mean the whole process group.
    if (owner == 0 || owner == self) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    // Signal 0 sends nothing and only tests for the process. EPERM means that it exists under
    // another user, so ESRCH alone proves that the file is abandoned.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    (void)::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(stream);
  return true;
}

// SweepOnce of platform/native_files.h with errno kept.
void SweepOnce(const std::string& dir) {
  const int saved = errno;
  zen::SweepOnce(dir, SweepStaleTemporaryFiles);
  errno = saved;
}

// A failure of the file service with the system's reason for err.
TStatus SystemFailure(const std::string& context, int err) {
  return TStatus::Failure(ecInOut, context, std::strerror(err), err);
}

TStatus FailureFromErrno(const std::string& context) {
  return SystemFailure(context, errno);
}

int Descriptor(TFileId id) {
  return static_cast<int>(id);
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

}  // namespace

// Steps shared by the methods that open or create files. Both helpers set file only on success, so
// a failure leaves the caller's handle as it was.
struct TNativeFileSystem::TSystem {
  // A handle of files for fd (none when fd < 0), moved above the standard streams.
  static TStatus AdoptDescriptor(TNativeFileSystem& files, int fd, const std::string& context,
                                 TFileHandle& file);
  // Opens an existing regular file with the access of flags; anything else (a directory, a
  // FIFO, a device) is refused.
  static TStatus OpenRegularFile(TNativeFileSystem& files, const std::string& path, int flags,
                                 const std::string& context, TFileHandle& file);
};

TStatus TNativeFileSystem::TSystem::AdoptDescriptor(TNativeFileSystem& files, int fd,
                                                    const std::string& context, TFileHandle& file) {
  if (fd < 0) return FailureFromErrno(context);
  // When a process starts with, say, stdout closed, open can return 1, and later output to stdout
  // would land in the file. F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 up and keeps
  // it from being inherited by programs the process executes.
  if (fd <= 2) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Taken before close, which may overwrite the reason why the duplication failed.
    const int err = errno;
    ::close(fd);
    if (moved < 0) return SystemFailure(context, err);
    fd = moved;
  }
  file = files.Adopt(fd);
  return {};
}

TStatus TNativeFileSystem::OpenForReading(const std::string& path, TFollowLinks follow,
                                          TFileHandle& file) {
  // O_NOFOLLOW concerns only the last component of the path; links in the directories before it
  // are still followed.
  const int flags = O_RDONLY | O_CLOEXEC | (follow == flNoFollow ? O_NOFOLLOW : 0);
  return TSystem::AdoptDescriptor(*this, ::open(path.c_str(), flags),
                                  "Cannot open " + Quoted(path) + " for reading", file);
}

TStatus TNativeFileSystem::OpenRegularFileForReading(const std::string& path, TFileHandle& file) {
  return TSystem::OpenRegularFile(*this, path, O_RDONLY,
                                  "Cannot open " + Quoted(path) + " for reading", file);
}

// O_NONBLOCK: opening a FIFO would otherwise wait for its other end; it is taken away again once
// the file is known to be a regular one.
TStatus TNativeFileSystem::TSystem::OpenRegularFile(TNativeFileSystem& files,
                                                    const std::string& path, int flags,
                                                    const std::string& context, TFileHandle& file) {
  TFileHandle opened;
  TStatus status =
      AdoptDescriptor(files, ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK), context, opened);
  if (!status.Ok()) return status;
  struct stat st {};
  const int fd = Descriptor(opened.Id());
  // Querying the open descriptor instead of the path makes sure that the file tested is the one
  // that will be used, even if the name is replaced in between.
  if (::fstat(fd, &st) != 0) return FailureFromErrno(context);
  if (!S_ISREG(st.st_mode)) {
    return TStatus::Failure(ecInOut, context, "it is not a regular file",
                            S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is removed.
  const int current = ::fcntl(fd, F_GETFL);
  if (current < 0 || ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK) != 0) {
    return FailureFromErrno(context);
  }
  file = std::move(opened);
  return status;
}

// An existing file is emptied and keeps its permissions; 0644, less the umask, applies only to a
// new one. A link as the last component makes the call fail.
TStatus TNativeFileSystem::CreateNoFollow(const std::string& path, TFileHandle& file) {
  return TSystem::AdoptDescriptor(
      *this, ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644),
      "Cannot create " + Quoted(path), file);
}

// Fails with EEXIST if the name is taken, even by a dangling link. The umask still reduces mode,
// unlike the permissions given to CreateTemporary.
TStatus TNativeFileSystem::CreateNew(const std::string& path, unsigned mode, TFileHandle& file) {
  return TSystem::AdoptDescriptor(
      *this,
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             static_cast<mode_t>(mode & 0777)),
      "Cannot create " + Quoted(path), file);
}

TStatus TNativeFileSystem::CreateTemporary(const std::string& target, const std::string& tag,
                                           unsigned permissions, TFileHandle& file,
                                           std::string& tempPath) {
  const std::string context = "Cannot create a temporary file beside " + Quoted(target);
  // For /etc/app.conf with tag "new" in process 4711, dir is /etc/, base is app.conf and the first
  // name could be /etc/.app.conf.new-4711-0. Without a slash dir stays empty, which means the
  // current directory; a target that ends in a slash has no base and is refused.
  const auto slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = target.substr(dir.size());
  if (base.empty()) return SystemFailure(context, EISDIR);
  if (base.size() > kMaxTempBase) base.resize(kMaxTempBase);
  SweepOnce(dir);
  // Process id and a process-wide counter make the name unique between processes and threads;
  // O_EXCL makes sure the name was not there before (a planted link included).
  static std::atomic<unsigned> counter{0};
  const std::string prefix = dir + "." + base + "." + tag + "-" + std::to_string(::getpid()) + "-";
  // Zero permissions mean the usual 0666 less the umask. Otherwise the file starts with no more
  // than the requested bits, and SetPermissions then restores those the umask removed.
  const mode_t mode = permissions != 0 ? (permissions & 0777) : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = prefix + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // Only a taken name is worth another try, and the counter has already moved on to a new one.
    // Other errors go through AdoptDescriptor, which reports them.
    if (fd < 0 && errno == EEXIST) continue;
    TFileHandle created;
    TStatus status = TSystem::AdoptDescriptor(*this, fd, context, created);
    // Exact bits: the umask may have taken some away at the creation.
    if (status.Ok() && permissions != 0) status = created.SetPermissions(mode);
    if (!status.Ok()) {
      // The descriptor may have been moved and closed by now. Only its sign matters here: it tells
      // whether this call created the file and so has to remove it.
      if (fd >= 0) ::unlink(temp.c_str());
      return status;
    }
    file = std::move(created);
    tempPath = std::move(temp);
    return status;
  }
  return SystemFailure(context, EEXIST);
}

// Existing content is kept, since O_TRUNC is not given, and a missing file is a failure. Unlike
// OpenRegularFileForReading, this refuses a link as the last component.
TStatus TNativeFileSystem::OpenExistingForWriting(const std::string& path, TFileHandle& file) {
  return TSystem::OpenRegularFile(*this, path, O_WRONLY | O_NOFOLLOW,
                                  "Cannot open " + Quoted(path) + " for writing", file);
}

TStatus TNativeFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  const std::string context = "Cannot read the directory " + Quoted(dir);
  names.clear();
  DIR* stream = ::opendir(dir.empty() ? "." : dir.c_str());
  if (stream == nullptr) return FailureFromErrno(context);
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared before the loop and saved before closedir. After a failure names may hold part of the
  // list.
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int err = errno;
  ::closedir(stream);
  if (err != 0) return SystemFailure(context, err);
  return {};
}

TStatus TNativeFileSystem::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return FailureFromErrno("Cannot remove " + Quoted(path));
  return {};
}

// An existing file at the new name is replaced in one step, so other processes see either the old
// file or the new one. Moving to another file system fails with EXDEV.
TStatus TNativeFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return FailureFromErrno("Cannot rename " + Quoted(from) + " to " + Quoted(to));
  }
  return {};
}

// Makes one level only: the parent must exist, and a directory that is already there gives EEXIST.
TStatus TNativeFileSystem::CreateDirectoryLevel(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    return FailureFromErrno("Cannot create the directory " + Quoted(path));
  }
  return {};
}

TStatus TNativeFileSystem::RemoveDirectoryLevel(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) {
    return FailureFromErrno("Cannot remove the directory " + Quoted(path));
  }
  return {};
}

// lstat makes a dangling link count as existing, whereas IsDirectory follows links to what they
// name.
bool TNativeFileSystem::Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool TNativeFileSystem::IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link answers false because its own mode bits do not govern writing. For files, both tests are
// needed: root passes access even on a 0444 file, while a 0644 file of another user has a write
// bit but fails access.
bool TNativeFileSystem::IsWriteProtected(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return false;
  if (S_ISDIR(st.st_mode)) return true;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Device and inode together identify a file, so hard links and links to one file compare equal. If
// either path cannot be resolved, the answer is false.
bool TNativeFileSystem::IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<unsigned> TNativeFileSystem::RegularFilePermissions(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 0777);
}

// Repeats short and interrupted reads until the buffer is full, so on success a count below size
// means the end of the file. On failure count still tells how many bytes arrived.
TStatus TNativeFileSystem::Read(TFileId id, void* buffer, std::size_t size, std::size_t& count) {
  auto* out = static_cast<unsigned char*>(buffer);
  count = 0;
  while (count < size) {
    const ssize_t n = ::read(Descriptor(id), out + count, size - count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailureFromErrno("Cannot read a file");
    }
    if (n == 0) break;
    count += static_cast<std::size_t>(n);
  }
  return {};
}

TStatus TNativeFileSystem::Write(TFileId id, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(Descriptor(id), in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailureFromErrno("Cannot write a file");
    }
    // A write that makes no progress would otherwise repeat this loop forever, so it is reported
    // as a full disk.
    if (n == 0) return SystemFailure("Cannot write a file", ENOSPC);
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// position receives the new offset from the start of the file, so a distance of 0 from soCurrent
// just asks for the current place. It is left alone on failure.
TStatus TNativeFileSystem::Seek(TFileId id, int64_t distance, TSeekOrigin origin,
                                int64_t& position) {
  const int whence = origin == soBegin ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t moved = ::lseek(Descriptor(id), static_cast<off_t>(distance), whence);
  if (moved < 0) return FailureFromErrno("Cannot move in a file");
  position = static_cast<int64_t>(moved);
  return {};
}

TStatus TNativeFileSystem::Sync(TFileId id) {
  if (::fsync(Descriptor(id)) != 0) return FailureFromErrno("Cannot write a file to the disk");
  return {};
}

TStatus TNativeFileSystem::Close(TFileId id) {
  // Linux releases the descriptor even when close fails: retrying could close another file.
  if (::close(Descriptor(id)) != 0) return FailureFromErrno("Cannot close a file");
  return {};
}

TStatus TNativeFileSystem::Query(TFileId id, TFileInfo& info) {
  struct stat st {};
  if (::fstat(Descriptor(id), &st) != 0) return FailureFromErrno("Cannot query a file");
  info.Regular = S_ISREG(st.st_mode);
  info.OwnedByCurrentUser = st.st_uid == ::geteuid();
  info.Size = static_cast<uint64_t>(st.st_size);
  return {};
}

// The wider mask lets set-id and sticky bits through, which the creating methods cut off with
// 0777.
TStatus TNativeFileSystem::SetPermissions(TFileId id, unsigned mode) {
  if (::fchmod(Descriptor(id), static_cast<mode_t>(mode & 07777)) != 0) {
    return FailureFromErrno("Cannot set the permissions of a file");
  }
  return {};
}

TStatus TNativeFileSystem::SetLastWriteTime(TFileId id, int64_t secondsSinceEpoch) {
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the second entry, the last-write time, changes, in whole
  // seconds.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
  times[1].tv_nsec = 0;
  if (::futimens(Descriptor(id), times) != 0) {
    return FailureFromErrno("Cannot set the last-write time of a file");
  }
  return {};
}

unsigned DefaultFilePermissions() {
  // The kernel tells the umask without changing it (umask() would, for a moment, for every
  // thread of the process).
  unsigned mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = value & 0777;
        break;
      }
    }
    std::fclose(status);
  }
  // A mask of 022 gives 0644, and 077 gives 0600.
  return 0666 & ~mask;
}

}  // namespace zen
