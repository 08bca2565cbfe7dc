// What the file service builds on IFileSystem alone: the handle that passes its calls to the file
// system that opened it, and the temporary-file-then-rename writer.
#include "platform/files.h"

#include <utility>

namespace zen {

TFileHandle::~TFileHandle() {
  (void)Close();
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : files_(std::exchange(other.files_, nullptr)), id_(std::exchange(other.id_, -1)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    (void)Close();
    files_ = std::exchange(other.files_, nullptr);
    id_ = std::exchange(other.id_, -1);
  }
  return *this;
}

TStatus TFileHandle::NotOpen() const {
  return TStatus::Failure(ecInOut, "Cannot use a file that is not open", "");
}

TStatus TFileHandle::Read(void* buffer, std::size_t size, std::size_t& count) {
  count = 0;
  return files_ != nullptr ? files_->Read(id_, buffer, size, count) : NotOpen();
}

TStatus TFileHandle::Write(const void* data, std::size_t size) {
  return files_ != nullptr ? files_->Write(id_, data, size) : NotOpen();
}

TStatus TFileHandle::Seek(int64_t distance, TSeekOrigin origin, int64_t& position) {
  return files_ != nullptr ? files_->Seek(id_, distance, origin, position) : NotOpen();
}

TStatus TFileHandle::Sync() {
  return files_ != nullptr ? files_->Sync(id_) : NotOpen();
}

TStatus TFileHandle::Close() {
  IFileSystem* files = std::exchange(files_, nullptr);
  const TFileId id = std::exchange(id_, -1);
  return files != nullptr ? files->Close(id) : TStatus();
}

TStatus TFileHandle::Query(TFileInfo& info) const {
  return files_ != nullptr ? files_->Query(id_, info) : NotOpen();
}

bool TFileHandle::IsRegularFile() const {
  TFileInfo info;
  return Query(info).Ok() && info.Regular;
}

bool TFileHandle::IsOwnedByCurrentUser() const {
  TFileInfo info;
  return Query(info).Ok() && info.OwnedByCurrentUser;
}

TStatus TFileHandle::SetPermissions(unsigned mode) {
  return files_ != nullptr ? files_->SetPermissions(id_, mode) : NotOpen();
}

TStatus TFileHandle::SetLastWriteTime(int64_t secondsSinceEpoch) {
  return files_ != nullptr ? files_->SetLastWriteTime(id_, secondsSinceEpoch) : NotOpen();
}

TFileId IFileSystem::Release(TFileHandle& file) {
  file.files_ = nullptr;
  return std::exchange(file.id_, -1);
}

TStatus TAtomicFileWriter::Create(const std::string& target, const std::string& tag,
                                  TAtomicWriteOptions options) {
  Abort();
  replaceFailed_ = false;
  const unsigned permissions = options.Permissions & 0777;
  TStatus status = files_.CreateTemporary(target, tag, permissions, file_, temp_);
  if (!status.Ok()) return status;
  target_ = target;
  options_ = options;
  return status;
}

TStatus TAtomicFileWriter::Write(const void* data, std::size_t size) {
  return file_.Write(data, size);
}

TStatus TAtomicFileWriter::SetLastWriteTime(int64_t secondsSinceEpoch) {
  return file_.SetLastWriteTime(secondsSinceEpoch);
}

// Permission bits, the disk, the close: everything before the rename. The file is closed
// whatever happened before.
TStatus TAtomicFileWriter::Finish() {
  TStatus status;
  if (options_.KeepPermissions && options_.Permissions == 0) {
    // The replaced file itself (a link is replaced, not followed), and only its read, write and
    // execute bits: a set-user-id bit must not pass to new contents.
    if (const std::optional<unsigned> bits = files_.RegularFilePermissions(target_)) {
      status = file_.SetPermissions(*bits);
    }
  }
  if (status.Ok() && options_.Sync) status = file_.Sync();
  TStatus closed = file_.Close();
  return status.Ok() ? closed : status;
}

TStatus TAtomicFileWriter::Commit() {
  replaceFailed_ = false;
  if (!file_.IsOpen()) {
    return TStatus::Failure(ecInOut, "Cannot put a file in place that was not written", "");
  }
  TStatus status = Finish();
  if (status.Ok()) {
    status = files_.Rename(temp_, target_);
    replaceFailed_ = !status.Ok();
  }
  if (!status.Ok()) (void)files_.Remove(temp_);
  temp_.clear();
  return status;
}

void TAtomicFileWriter::Abort() {
  if (!file_.IsOpen()) return;
  (void)file_.Close();
  (void)files_.Remove(temp_);
  temp_.clear();
}

}  // namespace zen
