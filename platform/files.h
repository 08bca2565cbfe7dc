// The file service: what the engine, the cabinet extraction and the SZDD expansion need of the
// file system, behind one interface (IFileSystem), so that no code above this folder calls the
// system directly and a test can put a file system of its own in its place.
//
// Every path taken here is a NATIVE path (already passed through NativePath): these are
// building blocks below the engine's paths, and mapping twice would be harmless but hides where
// the mapping happens. Every operation that can fail returns a TStatus (formats/error.h) with
// the category ecInOut, what was being done on which path, and the system's reason.
//
// An open file is a TFileHandle: an opaque id that only the file system that opened it reads,
// closed by the handle when it goes. On POSIX the id is a descriptor and never 0, 1 or 2: with a
// standard stream closed the system would reuse its number, and code that treats 0 as "no file"
// would misread it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/error.h"

namespace zen {

class IFileSystem;

// What identifies an open file to its file system (a descriptor, a Windows handle).
using TFileId = std::intptr_t;

enum TFollowLinks { flFollow, flNoFollow };

enum TSeekOrigin { soBegin, soCurrent, soEnd };

// What a query of an open file tells.
struct TFileInfo {
  bool Regular = false;             // a regular file (not a directory, a pipe, a device)
  bool OwnedByCurrentUser = false;  // owned by the user the process runs as
  uint64_t Size = 0;
};

// An open file that closes itself. Moves, never copies. Its operations go to the file system
// that opened it.
class TFileHandle {
 public:
  TFileHandle() = default;
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  bool IsOpen() const { return files_ != nullptr; }
  // The file system's id of the open file; -1 when not open.
  TFileId Id() const { return files_ != nullptr ? id_ : -1; }

  // Reads up to size bytes, retrying short reads until size bytes or the end of the file;
  // count is what was read (less than size only at the end of the file).
  TStatus Read(void* buffer, std::size_t size, std::size_t& count);
  // Writes all of data (a full disk is a failure).
  TStatus Write(const void* data, std::size_t size);
  // Moves the position; position is the new one.
  TStatus Seek(int64_t distance, TSeekOrigin origin, int64_t& position);
  // Pushes written data to the disk.
  TStatus Sync();
  // Closes now; a late write error shows here. The handle is closed afterwards whatever the
  // result. A handle that is not open closes successfully.
  TStatus Close();

  TStatus Query(TFileInfo& info) const;
  // Queries that answer false when the file cannot be queried.
  bool IsRegularFile() const;
  bool IsOwnedByCurrentUser() const;
  // Sets the permission bits (e.g. 0755).
  TStatus SetPermissions(unsigned mode);
  // Sets the last-write time (seconds since 1970-01-01 UTC); the last-access time is left.
  TStatus SetLastWriteTime(int64_t secondsSinceEpoch);

 private:
  friend class IFileSystem;
  TFileHandle(IFileSystem& files, TFileId id) : files_(&files), id_(id) {}
  TStatus NotOpen() const;
  IFileSystem* files_ = nullptr;
  TFileId id_ = -1;
};

// The file system. One implementation per system (TPosixFileSystem in platform/posix/files.h);
// a test derives from one to make a single call fail. Operations on open files are reached
// through TFileHandle, which passes its id back here.
class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // Opens an existing file for reading. With flNoFollow a symbolic link as the last component
  // is refused.
  virtual TStatus OpenForReading(const std::string& path, TFollowLinks follow,
                                 TFileHandle& file) = 0;
  // Opens an existing regular file for reading; anything else (a directory, a pipe, a device)
  // is refused without blocking on it.
  virtual TStatus OpenRegularFileForReading(const std::string& path, TFileHandle& file) = 0;
  // Creates path or truncates the file there, for writing, with permission bits 0644 (before
  // the umask). A symbolic link at path is refused, never written through.
  virtual TStatus CreateNoFollow(const std::string& path, TFileHandle& file) = 0;
  // Creates a new file at path for writing with the permission bits mode (before the umask),
  // from the first moment. Anything already at path (a file, a link, a pipe) makes it fail:
  // nothing existing is opened, followed or waited on.
  virtual TStatus CreateNew(const std::string& path, unsigned mode, TFileHandle& file) = 0;
  // Creates a temporary file beside target, named ".<target name>.<tag>-<process id>-<n>" (the
  // name part cut so that it stays within the file system's name limit), new (never an existing
  // file or link). permissions: when not 0, exactly these bits from its creation on (the umask
  // has no say); otherwise the default ones. The first temporary file of a process in a
  // directory removes the ones that killed processes of ours left there (see TAtomicFileWriter).
  virtual TStatus CreateTemporary(const std::string& target, const std::string& tag,
                                  unsigned permissions, TFileHandle& file,
                                  std::string& tempPath) = 0;

  // Opens the existing regular file at path for writing, keeping its data (the position at its
  // start). A symbolic link at path is refused (never followed), and so is anything that is
  // not a regular file (never waited on); nothing is created.
  virtual TStatus OpenExistingForWriting(const std::string& path, TFileHandle& file) = 0;
  // The names in the directory dir ("." and ".." left out), in no particular order.
  virtual TStatus ListDirectory(const std::string& dir, std::vector<std::string>& names) = 0;

  // Removes a file (never a directory).
  virtual TStatus Remove(const std::string& path) = 0;
  // Renames from over to (replacing a file there, never a directory).
  virtual TStatus Rename(const std::string& from, const std::string& to) = 0;
  // Creates the directory path, one level only (its parent must exist); a failure when
  // anything is there already.
  virtual TStatus CreateDirectoryLevel(const std::string& path) = 0;
  // Removes the directory path, which must be empty (never a file, never a link).
  virtual TStatus RemoveDirectoryLevel(const std::string& path) = 0;

  // True when anything is at path: a file, a directory, a link (not followed, so a link to
  // nothing counts too).
  virtual bool Exists(const std::string& path) = 0;
  // True when path names a directory (links followed).
  virtual bool IsDirectory(const std::string& path) = 0;
  // True when the file at path must not be overwritten: it is a directory, has no write
  // permission bit at all, or is not writable by this process. A symbolic link is never
  // protected (replacing a file replaces the link itself); nothing at path is not protected.
  virtual bool IsWriteProtected(const std::string& path) = 0;
  // True when both paths name the same existing file (links followed).
  virtual bool IsSameFile(const std::string& a, const std::string& b) = 0;
  // The read, write and execute bits (0777 at most: never set-user-id, set-group-id or sticky)
  // of the regular file at path itself (a link is not followed); nothing for anything else.
  virtual std::optional<unsigned> RegularFilePermissions(const std::string& path) = 0;

  // The operations of an open file, for TFileHandle (see there).
  virtual TStatus Read(TFileId id, void* buffer, std::size_t size, std::size_t& count) = 0;
  virtual TStatus Write(TFileId id, const void* data, std::size_t size) = 0;
  virtual TStatus Seek(TFileId id, int64_t distance, TSeekOrigin origin, int64_t& position) = 0;
  virtual TStatus Sync(TFileId id) = 0;
  // Releases id whatever the result.
  virtual TStatus Close(TFileId id) = 0;
  virtual TStatus Query(TFileId id, TFileInfo& info) = 0;
  virtual TStatus SetPermissions(TFileId id, unsigned mode) = 0;
  virtual TStatus SetLastWriteTime(TFileId id, int64_t secondsSinceEpoch) = 0;

 protected:
  // A handle of this file system for an id it opened; the handle closes it through Close.
  TFileHandle Adopt(TFileId id) { return TFileHandle(*this, id); }
  // Where a file system forwards to another one: the same open file as a handle of this one.
  static TFileId Release(TFileHandle& file);
};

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

// Writes a file under a temporary name beside its target (IFileSystem::CreateTemporary) and
// puts it in place of the target only on Commit, so the target holds either its earlier file or
// the complete new one. Whatever is not committed is removed by Abort or the destructor. A
// process that is killed cannot remove its file: the first temporary file of a process in a
// directory removes such leftovers there (regular files of this user with the tag "part", "cab"
// or "tmp" whose process no longer exists; links are not followed, and the files of a running
// process are left alone).
class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(IFileSystem& files) : files_(files) {}
  ~TAtomicFileWriter() { Abort(); }
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the temporary file for target (a native path naming a file); an earlier unfinished
  // file of this writer is dropped first.
  TStatus Create(const std::string& target, const std::string& tag = "tmp",
                 TAtomicWriteOptions options = {});
  TStatus Write(const void* data, std::size_t size);
  // Sets the new file's last-write time (seconds since 1970-01-01 UTC).
  TStatus SetLastWriteTime(int64_t secondsSinceEpoch);
  // Closes the new file and renames it over the target. On any failure the temporary file is
  // removed and the target is as it was; ReplaceFailed() then tells whether the data was
  // complete and only the rename failed.
  TStatus Commit();
  bool ReplaceFailed() const { return replaceFailed_; }
  // Finishes the new file as Commit does (permission bits, disk, close) but leaves it under its
  // temporary name, given in tempPath, for the caller to rename into place or remove: it is no
  // longer this writer's. On failure the temporary file is removed and tempPath is empty.
  TStatus Keep(std::string& tempPath);
  // Drops the unfinished file. Nothing happens when none is open.
  void Abort();

  bool Open() const { return file_.IsOpen(); }
  // The open temporary file's Id() (-1 when none is open).
  TFileId Id() const { return file_.Id(); }
  const std::string& TempPath() const { return temp_; }

 private:
  TStatus Finish();
  IFileSystem& files_;
  TFileHandle file_;
  std::string target_;
  std::string temp_;
  TAtomicWriteOptions options_;
  bool replaceFailed_ = false;
};

// The permission bits that a new file gets by default (0666 less the process's umask on POSIX;
// 0666 on Windows, where only the write bits mean anything).
unsigned DefaultFilePermissions();

// The id of the process that made a temporary file of TAtomicFileWriter, read from its name
// (".<name>.<tag>-<pid>-<n>" with one of this program's tags "part", "cab" or "tmp"), or 0 for
// any other name. What every file system's sweep of stale temporary files looks for.
uint32_t TemporaryFileOwner(std::string_view name);

}  // namespace zen
