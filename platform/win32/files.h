// The file service of platform/files.h on Windows: handles of CreateFileW, MoveFileExW for the
// atomic writer's commit, the read-only attribute for permission bits. Stateless apart from the
// process-wide record of the directories already swept for stale temporary files, so any number
// of these may be made and used on any thread.
//
// What the interface's permission bits mean here: a file without any write bit (mode & 0222 == 0)
// has the read-only attribute, any other has not; the read and execute bits have no counterpart
// (whether a file may be started is its name's and its access rules' matter), so a regular
// file's bits read back as 0444 (read-only) or 0644. A link is a reparse point: where the
// interface says a link is not followed (flNoFollow, CreateNoFollow, CreateNew, the queries of
// the file itself) it is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and refused.
// Files are opened with every sharing mode, as POSIX descriptors share: another process may read,
// write, rename or remove a file while we hold it.
#pragma once

#include "platform/files.h"

namespace zen {

class TWin32FileSystem : public IFileSystem {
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
  // Opens path with CreateFileW and hands it out as a handle of this file system. A link opened
  // as itself (FILE_FLAG_OPEN_REPARSE_POINT in flags) is closed again and refused.
  TStatus OpenHandle(const std::string& path, unsigned long access, unsigned long disposition,
                     unsigned long flags, const std::string& context, TFileHandle& file);
};

// The long-path form of a path for the wide-character functions: a path that would pass the
// system's MAX_PATH limit is made absolute (GetFullPathNameW) and given the "\\?\" prefix
// ("\\?\UNC\" for a share); a shorter one is passed as it is.
std::wstring SystemPath(const std::string& path);

}  // namespace zen
