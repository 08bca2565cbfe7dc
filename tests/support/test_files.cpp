/*
 * Opens files through the inner file system and hands the resulting handles out as this object's
 * own. Each opening method collects the inner handle in a local variable and lets TakeOver move it
 * across, so a derived class that overrides Write or Close sees the calls on files opened here.
 */
#include "tests/support/test_files.h"

#include <cstring>

namespace zen::test {

// The number is stored beside its text, so a test can check either one.
TStatus SystemError(const std::string& context, int err) {
  return TStatus::Failure(ecInOut, context, std::strerror(err), err);
}

TStatus TForwardingFileSystem::TakeOver(const TStatus& status, TFileHandle& inner,
                                        TFileHandle& file) {
  // On failure file keeps what it held and the status goes back unchanged. On success inner gives
  // up the open file before this object adopts it, so one handle owns it.
  if (status.Ok()) file = Adopt(Release(inner));
  return status;
}

TStatus TForwardingFileSystem::OpenForReading(const std::string& path, TFollowLinks follow,
                                              TFileHandle& file) {
  TFileHandle inner;
  // inner is passed by reference, so TakeOver sees the handle that the open call among its
  // arguments has filled.
  return TakeOver(inner_.OpenForReading(path, follow, inner), inner, file);
}

TStatus TForwardingFileSystem::OpenRegularFileForReading(const std::string& path,
                                                         TFileHandle& file) {
  TFileHandle inner;
  return TakeOver(inner_.OpenRegularFileForReading(path, inner), inner, file);
}

TStatus TForwardingFileSystem::CreateNoFollow(const std::string& path, TFileHandle& file) {
  TFileHandle inner;
  return TakeOver(inner_.CreateNoFollow(path, inner), inner, file);
}

TStatus TForwardingFileSystem::CreateNew(const std::string& path, unsigned mode,
                                         TFileHandle& file) {
  TFileHandle inner;
  return TakeOver(inner_.CreateNew(path, mode, inner), inner, file);
}

TStatus TForwardingFileSystem::OpenExistingForWriting(const std::string& path, TFileHandle& file) {
  TFileHandle inner;
  return TakeOver(inner_.OpenExistingForWriting(path, inner), inner, file);
}

TStatus TForwardingFileSystem::CreateTemporary(const std::string& target, const std::string& tag,
                                               unsigned permissions, TFileHandle& file,
                                               std::string& tempPath) {
  TFileHandle inner;
  // tempPath goes straight to the inner call; TakeOver deals with the handle only, so the name is
  // whatever the inner file system wrote.
  return TakeOver(inner_.CreateTemporary(target, tag, permissions, inner, tempPath), inner, file);
}

}  // namespace zen::test
