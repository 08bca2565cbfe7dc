// A file system that passes every call to another one (the real one, as a rule), for tests that
// make one call fail: derive from TForwardingFileSystem and override that call. Handles opened
// through it are its own, so the operations on open files (Write, Sync, Close, ...) pass through
// it too.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/error.h"
#include "platform/files.h"

namespace zen::test {

// EXPECT_TRUE(Succeeded(status)): a failure shows the status's message.
inline ::testing::AssertionResult Succeeded(const TStatus& status) {
  if (status.Ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.Message();
}

// A failure as the system would report it (errno number and its text).
TStatus SystemError(const std::string& context, int err);

class TForwardingFileSystem : public IFileSystem {
 public:
  explicit TForwardingFileSystem(IFileSystem& inner) : inner_(inner) {}

  TStatus OpenForReading(const std::string& path, TFollowLinks follow, TFileHandle& file) override;
  TStatus OpenRegularFileForReading(const std::string& path, TFileHandle& file) override;
  TStatus CreateNoFollow(const std::string& path, TFileHandle& file) override;
  TStatus CreateNew(const std::string& path, unsigned mode, TFileHandle& file) override;
  TStatus CreateTemporary(const std::string& target, const std::string& tag, unsigned permissions,
                          TFileHandle& file, std::string& tempPath) override;
  TStatus OpenExistingForWriting(const std::string& path, TFileHandle& file) override;
  TStatus ListDirectory(const std::string& dir, std::vector<std::string>& names) override {
    return inner_.ListDirectory(dir, names);
  }
  TStatus Remove(const std::string& path) override { return inner_.Remove(path); }
  TStatus Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  TStatus CreateDirectoryLevel(const std::string& path) override {
    return inner_.CreateDirectoryLevel(path);
  }
  TStatus RemoveDirectoryLevel(const std::string& path) override {
    return inner_.RemoveDirectoryLevel(path);
  }
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  bool IsDirectory(const std::string& path) override { return inner_.IsDirectory(path); }
  bool IsWriteProtected(const std::string& path) override { return inner_.IsWriteProtected(path); }
  bool IsSameFile(const std::string& a, const std::string& b) override {
    return inner_.IsSameFile(a, b);
  }
  std::optional<unsigned> RegularFilePermissions(const std::string& path) override {
    return inner_.RegularFilePermissions(path);
  }

  TStatus Read(TFileId id, void* buffer, std::size_t size, std::size_t& count) override {
    return inner_.Read(id, buffer, size, count);
  }
  TStatus Write(TFileId id, const void* data, std::size_t size) override {
    return inner_.Write(id, data, size);
  }
  TStatus Seek(TFileId id, int64_t distance, TSeekOrigin origin, int64_t& position) override {
    return inner_.Seek(id, distance, origin, position);
  }
  TStatus Sync(TFileId id) override { return inner_.Sync(id); }
  TStatus Close(TFileId id) override { return inner_.Close(id); }
  TStatus Query(TFileId id, TFileInfo& info) override { return inner_.Query(id, info); }
  TStatus SetPermissions(TFileId id, unsigned mode) override {
    return inner_.SetPermissions(id, mode);
  }
  TStatus SetLastWriteTime(TFileId id, int64_t secondsSinceEpoch) override {
    return inner_.SetLastWriteTime(id, secondsSinceEpoch);
  }

 protected:
  IFileSystem& Inner() { return inner_; }
  // The inner file system's handle as one of this file system (same open file, same id).
  TStatus TakeOver(const TStatus& status, TFileHandle& inner, TFileHandle& file);

 private:
  IFileSystem& inner_;
};

}  // namespace zen::test
