// The file service of platform/files.h on the system the program is built for: one declaration,
// implemented in the system's folder (platform/posix/files.cpp, platform/win32/files.cpp, whose
// headers say what the interface's terms mean there). Stateless apart from the process-wide
// record of the directories already swept for stale temporary files, so any number of these
// may be made and used on any thread.
#pragma once

#include <string>

#include "platform/files.h"

namespace zen {

class TNativeFileSystem : public IFileSystem {
 public:
  TStatus OpenForReading(const std::string& path, TFollowLinks follow, TFileHandle& file) override;
  TStatus OpenRegularFileForReading(const std::string& path, TFileHandle& file) override;
  TStatus CreateNoFollow(const std::string& path, TFileHandle& file) override;
  TStatus CreateNew(const std::string& path, unsigned mode, TFileHandle& file) override;
  TStatus CreateTemporary(const std::string& target, const std::string& tag, unsigned permissions,
                          TFileHandle& file, std::string& tempPath) override;
  TStatus OpenExistingForWriting(const std::string& path, TFileHandle& file) override;
  TStatus ListDirectory(const std::string& dir, std::vector<std::string>& names) override;
  TStatus Remove(const std::string& path) override;
  TStatus Rename(const std::string& from, const std::string& to) override;
  TStatus CreateDirectoryLevel(const std::string& path) override;
  TStatus RemoveDirectoryLevel(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool IsWriteProtected(const std::string& path) override;
  bool IsSameFile(const std::string& a, const std::string& b) override;
  std::optional<unsigned> RegularFilePermissions(const std::string& path) override;

  TStatus Read(TFileId id, void* buffer, std::size_t size, std::size_t& count) override;
  TStatus Write(TFileId id, const void* data, std::size_t size) override;
  TStatus Seek(TFileId id, int64_t distance, TSeekOrigin origin, int64_t& position) override;
  TStatus Sync(TFileId id) override;
  TStatus Close(TFileId id) override;
  TStatus Query(TFileId id, TFileInfo& info) override;
  TStatus SetPermissions(TFileId id, unsigned mode) override;
  TStatus SetLastWriteTime(TFileId id, int64_t secondsSinceEpoch) override;

 private:
  // The system's own steps (in its files.cpp), which may hand out handles of this file system.
  struct TSystem;
};

// Calls sweep(dir) unless it answered true for dir before in this process: the process-wide
// record of the directories swept for the stale temporary files of killed processes (see
// CreateTemporary). A sweep costs a directory scan, so a cabinet of thousands of files scans its
// directories once; a directory that could not be read yet is tried again by the next write
// into it. Thread-safe.
void SweepOnce(const std::string& dir, bool (*sweep)(const std::string& dir));

}  // namespace zen
