// The file service: what the engine, the cabinet extraction and the SZDD expansion need of the
// file system, so that no code above this folder calls the system directly.
//
// Every path taken here is a NATIVE path (already passed through NativePath): these are
// building blocks below the engine's paths, and mapping twice would be harmless but hides where
// the mapping happens. Functions that report a status leave the system's reason in errno when
// they fail, so a caller can put std::strerror(errno) into its message.
//
// Descriptors handed out are never 0, 1 or 2: with a standard stream closed the system would
// reuse its number, and code that treats 0 as "no file" (the cabinet library does) would
// misread it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zen {

// An open file that closes itself. Moves, never copies.
class TFileHandle {
 public:
  TFileHandle() = default;
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool Valid() const { return fd_ >= 0; }
  // A number that identifies the open file while it stays open (never 0); -1 when not open.
  int Id() const { return fd_; }

  // Reads up to size bytes, retrying short reads until size bytes or the end of the file.
  // Returns the count read, or -1 on an error.
  [[nodiscard]] int64_t Read(void* buffer, std::size_t size);
  // Writes all of data; false on an error (a full disk included).
  [[nodiscard]] bool Write(const void* data, std::size_t size);
  // Moves the position (origin 0: from the start, 1: from here, 2: from the end). Returns the
  // new position, or -1.
  [[nodiscard]] int64_t Seek(int64_t distance, int origin);
  // Pushes written data to the disk.
  [[nodiscard]] bool Sync();
  // Closes now; false when the close reported an error (a late write error shows here). A
  // handle that is not open closes successfully.
  [[nodiscard]] bool Close();

  // Queries on the open file; false when the file cannot be queried.
  bool IsRegularFile() const;
  bool IsOwnedByCurrentUser() const;
  [[nodiscard]] bool Size(uint64_t& size) const;
  // Sets the permission bits (e.g. 0755).
  [[nodiscard]] bool SetPermissions(unsigned mode);
  // Sets the last-write time (seconds since 1970-01-01 UTC); the last-access time is left.
  [[nodiscard]] bool SetLastWriteTime(int64_t secondsSinceEpoch);

 private:
  friend class TFileAccess;
  explicit TFileHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

enum TFollowLinks { flFollow, flNoFollow };

// Opens an existing file for reading. With flNoFollow a symbolic link as the last component
// is refused. Not Valid() on failure.
TFileHandle OpenFileForReading(const std::string& path, TFollowLinks follow = flFollow);

// Opens an existing regular file for reading; anything else (a directory, a pipe, a device) is
// refused without blocking on it. Not Valid() on failure.
TFileHandle OpenRegularFileForReading(const std::string& path);

// Creates path or truncates the file there, for writing, with permission bits 0644 (before
// the umask). A symbolic link at path is refused, never written through. Not Valid() on
// failure.
TFileHandle CreateFileNoFollow(const std::string& path);

// Removes a file (never a directory). False when nothing was removed.
[[nodiscard]] bool RemoveFile(const std::string& path);

// True when path names a directory (links followed).
bool IsDirectory(const std::string& path);

// Creates the directory path, one level only (its parent must exist). False when it was not
// created (it already exists included).
[[nodiscard]] bool CreateDirectoryLevel(const std::string& path);

// True when the file at path must not be overwritten: it is a directory, has no write
// permission bit at all, or is not writable by this process. A symbolic link is never
// protected (replacing a file replaces the link itself); nothing at path is not protected.
bool IsWriteProtected(const std::string& path);

// How TAtomicFileWriter::Commit treats the file it replaces and the data it puts in place.
struct TAtomicWriteOptions {
  // The new file takes the read, write and execute bits (0777, never set-user-id, set-group-id
  // or sticky) of the regular file it replaces (an executable stays one). A symbolic link at
  // the target is not followed: it is replaced, and the new file gets the default bits.
  bool KeepPermissions = true;
  // The data reaches the disk before the rename, so a crash right after it cannot leave an
  // empty file where a good one was. Costs a disk flush per file.
  bool Sync = true;
  // When not 0: the new file's permission bits, exactly (the umask has no say), from the moment
  // it is created, before any data is in it. Takes the place of KeepPermissions.
  unsigned Permissions = 0;
};

// Writes a file under a temporary name beside its target and puts it in place of the target
// only on Commit, so the target holds either its earlier file or the complete new one. The
// temporary name is ".<target name>.<tag>-<process id>-<counter>" in the target's directory
// (the name cut so that it stays within the file system's name limit); it is created new
// (never an existing file or link). Whatever is not committed is removed by Abort or the
// destructor. A process that is killed cannot remove its file: the first Create of a process
// in a directory removes such leftovers there (regular files of this user with the tag
// "part", "cab" or "tmp" whose process no longer exists; links are not followed, and the files
// of a running process are left alone).
class TAtomicFileWriter {
 public:
  TAtomicFileWriter() = default;
  ~TAtomicFileWriter() { Abort(); }
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the temporary file for target (a native path naming a file). False (errno set)
  // when it cannot be created; an earlier unfinished file of this writer is dropped first.
  [[nodiscard]] bool Create(const std::string& target, const std::string& tag = "tmp",
                            TAtomicWriteOptions options = {});
  [[nodiscard]] bool Write(const void* data, std::size_t size);
  // Sets the new file's last-write time (seconds since 1970-01-01 UTC).
  [[nodiscard]] bool SetLastWriteTime(int64_t secondsSinceEpoch);
  // Closes the new file and renames it over the target. False (errno set) on any failure; the
  // temporary file is then removed and the target is as it was. After a failure,
  // ReplaceFailed() tells whether the data was complete and only the rename failed.
  [[nodiscard]] bool Commit();
  bool ReplaceFailed() const { return replaceFailed_; }
  // Drops the unfinished file. Nothing happens when none is open.
  void Abort();

  bool Open() const { return file_.Valid(); }
  // The open temporary file's Id() (-1 when none is open).
  int Id() const { return file_.Id(); }
  const std::string& TempPath() const { return temp_; }

 private:
  TFileHandle file_;
  std::string target_;
  std::string temp_;
  TAtomicWriteOptions options_;
  bool replaceFailed_ = false;
};

// Creates a new file at path for writing with the permission bits mode (before the umask), from
// the first moment. Anything already at path (a file, a link, a pipe) makes it fail with
// EEXIST: nothing existing is opened, followed or waited on. Not Valid() on failure.
TFileHandle CreateNewFile(const std::string& path, unsigned mode);

// True when both paths name the same existing file (same device and inode; links followed).
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace zen
