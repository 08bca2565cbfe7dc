// The file service of platform/files.h on POSIX: descriptors, O_NOFOLLOW and O_EXCL, fsync,
// rename. Stateless apart from the process-wide record of the directories already swept for
// stale temporary files, so any number of these may be made and used on any thread.
#pragma once

#include "platform/files.h"

namespace zen {

class TPosixFileSystem : public IFileSystem {
 public:
  TStatus OpenForReading(const std::string& path, TFollowLinks follow, TFileHandle& file) override;
  TStatus OpenRegularFileForReading(const std::string& path, TFileHandle& file) override;
  TStatus CreateNoFollow(const std::string& path, TFileHandle& file) override;
  TStatus CreateNew(const std::string& path, unsigned mode, TFileHandle& file) override;
  TStatus CreateTemporary(const std::string& target, const std::string& tag, unsigned permissions,
                          TFileHandle& file, std::string& tempPath) override;
  TStatus Remove(const std::string& path) override;
  TStatus Rename(const std::string& from, const std::string& to) override;
  TStatus CreateDirectoryLevel(const std::string& path) override;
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
  // A handle for fd (none when fd < 0), moved above the standard streams.
  TStatus AdoptDescriptor(int fd, const std::string& context, TFileHandle& file);
};

}  // namespace zen
