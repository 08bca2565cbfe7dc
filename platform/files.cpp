// What the file service builds on IFileSystem alone: the handle that passes its calls to the file
// system that opened it, and the temporary-file-then-rename writer.
#include "platform/files.h"

#include <cstdint>
#include <string>

#include <string_view>
#include <utility>

namespace zen {

namespace {

// The tags under which this program writes temporary files; only those are ever swept.
constexpr std::string_view kOwnTags[] = {"part", "cab", "tmp"};

// A process id or counter: 1 to 18 digits.
bool AllDigits(std::string_view text) {
  // Eighteen digits fit in a long long, so std::stoll in TemporaryFileOwner cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Works from the right end, because the target's own name may hold dashes and dots.
// ".a-b.txt.part-1234-7" loses the counter 7, then the process id 1234, and the remaining
// ".a-b.txt.part" must end in one of kOwnTags. The answer is then 1234; 0 means no match or an id
// out of range.
uint32_t TemporaryFileOwner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const std::size_t counterDash = name.rfind('-');
  if (counterDash == std::string_view::npos || !AllDigits(name.substr(counterDash + 1))) return 0;
  const std::string_view rest = name.substr(0, counterDash);
  const std::size_t pidDash = rest.rfind('-');
  if (pidDash == std::string_view::npos || !AllDigits(rest.substr(pidDash + 1))) return 0;
  const std::string_view head = rest.substr(0, pidDash);  // ".<name>.<tag>"
  for (const std::string_view tag : kOwnTags) {
    // The 2 stands for the leading dot and the dot before the tag, so a name of at least one
    // character must lie between them: "..part" (6) fails, ".a.part" (7) passes.
    if (head.size() > tag.size() + 2 && head.ends_with(tag) &&
        head[head.size() - tag.size() - 1] == '.') {
      const long long pid = std::stoll(std::string(rest.substr(pidDash + 1)));
      return pid > 0 && pid <= INT32_MAX ? static_cast<uint32_t>(pid) : 0;
    }
  }
  return 0;
}

TFileHandle::~TFileHandle() {
  (void)Close();
}

// The source is left with null and -1, so its destructor closes nothing.
TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : files_(std::exchange(other.files_, nullptr)), id_(std::exchange(other.id_, -1)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  // Without this test, a self-move would close the file it should keep.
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
  // The handle is emptied before the call, so a second Close does nothing and succeeds, even when
  // the first one failed.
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

// Gives up ownership without closing: whoever takes the returned id must close it.
TFileId IFileSystem::Release(TFileHandle& file) {
  file.files_ = nullptr;
  return std::exchange(file.id_, -1);
}

TStatus TAtomicFileWriter::Create(const std::string& target, const std::string& tag,
                                  TAtomicWriteOptions options) {
  // Drops the unfinished file of an earlier Create, which would otherwise stay on disk under its
  // temporary name.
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
  // Explicit permissions already went to CreateTemporary, so the old file's bits are looked up
  // only when none were given.
  if (options_.KeepPermissions && options_.Permissions == 0) {
    // The replaced file itself (a link is replaced, not followed), and only its read, write and
    // execute bits: a set-user-id bit must not pass to new contents.
    if (const std::optional<unsigned> bits = files_.RegularFilePermissions(target_)) {
      status = file_.SetPermissions(*bits);
    }
  }
  if (status.Ok() && options_.Sync) status = file_.Sync();
  // Closing can itself report a failure, so its status counts, but an earlier failure is the one
  // returned.
  TStatus closed = file_.Close();
  return status.Ok() ? closed : status;
}

TStatus TAtomicFileWriter::Commit() {
  replaceFailed_ = false;
  if (!file_.IsOpen()) {
    return TStatus::Failure(ecInOut, "Cannot put a file in place that was not written", "");
  }
  // The target is untouched until the temporary file is complete and closed, so a failure here
  // leaves the old contents in place.
  TStatus status = Finish();
  if (status.Ok()) {
    status = files_.Rename(temp_, target_);
    // Set for a failed rename alone, which lets it be told apart from a failure in Finish.
    replaceFailed_ = !status.Ok();
  }
  if (!status.Ok()) (void)files_.Remove(temp_);
  temp_.clear();
  return status;
}

// Ends like Commit but without the rename: on success the file stays under its temporary name and
// is the caller's to remove; on failure it is removed and tempPath stays empty.
TStatus TAtomicFileWriter::Keep(std::string& tempPath) {
  tempPath.clear();
  if (!file_.IsOpen()) {
    return TStatus::Failure(ecInOut, "Cannot keep a file that was not written", "");
  }
  const TStatus status = Finish();
  if (status.Ok()) {
    tempPath = temp_;
  } else {
    (void)files_.Remove(temp_);
  }
  temp_.clear();
  return status;
}

void TAtomicFileWriter::Abort() {
  // Commit and Keep close the file, so a later Abort stops here and does not remove what they
  // delivered.
  if (!file_.IsOpen()) return;
  (void)file_.Close();
  (void)files_.Remove(temp_);
  temp_.clear();
}

}  // namespace zen
