// The part files of broken downloads (resume.h).
#include "netupdate/resume.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "formats/error.h"
#include "platform/dirs.h"

namespace zen {
namespace {

constexpr std::string_view kPartSuffix = ".resume-part";
constexpr std::string_view kInfoSuffix = ".resume-info";
// ParseRecord compares this line whole, so a record with another header is refused and TakeUp
// starts its part again from byte 0.
constexpr std::string_view kRecordHeader = "netupdate part 1";
constexpr std::size_t kMaxRecord = 16 * 1024;
constexpr std::size_t kMaxBaseName = 200;  // keeps the part's names within the name limit
constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr unsigned kPrivateBits = 0600;

// The directory part of a native path, with its separator; empty for a bare name.
std::size_t NameStart(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The first kMaxBaseName bytes of a name, never cutting a UTF-8 character in two.
std::string CutName(std::string name) {
  if (name.size() <= kMaxBaseName) return name;
  // The loop looks at the first byte to be dropped and steps back while it is a UTF-8 continuation
  // byte. With a three-byte character at bytes 199 to 201, name[200] continues it and name[199]
  // starts it, so the cut falls at 199.
  std::size_t cut = kMaxBaseName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

// "<dir>.<name><suffix>" for the native target path.
std::string PartPath(const std::string& target, std::string_view suffix) {
  const std::size_t start = NameStart(target);
  return target.substr(0, start) + "." + CutName(target.substr(start)) + std::string(suffix);
}

std::string FormatRecord(const TPartRecord& record) {
  std::string text = std::string(kRecordHeader) + "\n";
  text += "address " + record.Address + "\n";
  text += "name " + record.FileName + "\n";
  // An unknown length gets no line at all: a written 0 would make TakeUp refuse a part that holds
  // any bytes.
  if (record.Total) text += "total " + std::to_string(*record.Total) + "\n";
  text += "validator " + record.Validator + "\n";
  return text;
}

// False for a text that is not a record of this form.
bool ParseRecord(std::string_view text, TPartRecord& record) {
  bool header = false;
  bool address = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return false;  // a record ends with its last line
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!header) {
      if (line != kRecordHeader) return false;
      header = true;
      continue;
    }
    // Only the first blank splits, so "name my file.zip" keeps "my file.zip" whole. Lines with an
    // unknown key are passed over.
    const auto space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string value(space == std::string_view::npos ? "" : line.substr(space + 1));
    if (key == "address") {
      record.Address = value;
      address = true;
    } else if (key == "name") {
      record.FileName = value;
    } else if (key == "validator") {
      record.Validator = value;
    } else if (key == "total") {
      uint64_t total = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), total);
      // The digits must fill the value: "12x" stops early, and an empty or overflowing number sets
      // ec. Each makes the whole record invalid.
      if (ec != std::errc() || ptr != value.data() + value.size()) return false;
      record.Total = total;
    }
  }
  return header && address;
}

// A record or part name: the target's name it belongs to (cut), or empty.
std::string TargetOfRecordName(std::string_view name) {
  // The shortest name accepted has one character between the dot and the suffix.
  // ".a.zip.resume-info" has 18 characters, and 18 - 1 - 12 leaves the 5 of "a.zip".
  if (name.size() <= kInfoSuffix.size() + 1 || name[0] != '.' || !name.ends_with(kInfoSuffix)) {
    return {};
  }
  return std::string(name.substr(1, name.size() - 1 - kInfoSuffix.size()));
}

}  // namespace

// Members are initialized in the order the class declares them, and part_ and info_ are built from
// target_, so target_ must stay declared before both. No file is opened here.
TDownloadPart::TDownloadPart(IFileSystem& files, const std::string& localFile)
    : files_(files),
      target_(NativePath(localFile)),
      shown_(localFile),
      part_(PartPath(target_, kPartSuffix)),
      info_(PartPath(target_, kInfoSuffix)) {}

TDownloadPart::~TDownloadPart() {
  Keep();
}

// Asks the open handle rather than the path, so the file that was checked is the one then read or
// written.
bool TDownloadPart::Usable(const TFileHandle& file, uint64_t maxSize) const {
  TFileInfo info;
  return file.Query(info).Ok() && info.Regular && info.OwnedByCurrentUser && info.Size <= maxSize;
}

bool TDownloadPart::ReadRecord(TPartRecord& record) const {
  TFileHandle in;
  if (!files_.OpenForReading(info_, flNoFollow, in).Ok() || !Usable(in, kMaxRecord)) return false;
  std::string text(kMaxRecord, '\0');
  std::size_t count = 0;
  if (!in.Read(text.data(), text.size(), count).Ok()) return false;
  // Without this cut the unused zero bytes would follow the last newline, and ParseRecord would
  // refuse the text as an unfinished line.
  text.resize(count);
  return ParseRecord(text, record);
}

uint64_t TDownloadPart::TakeUp(const std::string& address) {
  // A part still open in this object is flushed and closed first, so that the checks below see all
  // its bytes on the disk.
  Keep();
  held_ = 0;
  TPartRecord record;
  TFileHandle file;
  TFileInfo info;
  const std::string fileName = target_.substr(NameStart(target_));
  // The full name is compared because two long names with the same first 200 bytes share one part
  // path. A part as long as Total is still taken up; a longer one is not.
  if (ReadRecord(record) && record.Address == address && record.FileName == fileName &&
      files_.OpenExistingForWriting(part_, file).Ok() && Usable(file, UINT64_MAX) &&
      file.Query(info).Ok() && (!record.Total || info.Size <= *record.Total)) {
    int64_t position = 0;
    // Seeking to the end yields the held length and also places the handle where Write has to
    // append.
    if (file.Seek(0, soEnd, position).Ok()) {
      file_ = std::move(file);
      record_ = std::move(record);
      held_ = static_cast<uint64_t>(position);
      return held_;
    }
  }
  (void)file.Close();
  Discard();
  return 0;
}

void TDownloadPart::Restart(const TPartRecord& record) {
  // Clears both names first, since CreateNew does not accept an existing file. record_ is left
  // untouched by this, so a caller may pass Record() itself.
  Discard();
  // The record goes first: a part without one is never taken up.
  WriteRecord(record);
  TStatus status = files_.CreateNew(part_, kPrivateBits, file_);
  if (!status.Ok()) {
    (void)files_.Remove(info_);
    Throw("Cannot create the file", status);
  }
  record_ = record;
  held_ = 0;
}

void TDownloadPart::WriteRecord(const TPartRecord& record) {
  TAtomicFileWriter writer(files_);
  const std::string text = FormatRecord(record);
  TStatus status = writer.Create(
      info_, "tmp",
      TAtomicWriteOptions{.KeepPermissions = false, .Sync = false, .Permissions = kPrivateBits});
  if (status.Ok()) status = writer.Write(text.data(), text.size());
  if (status.Ok()) status = writer.Commit();
  if (!status.Ok()) Throw("Cannot create the file", status);
}

bool TDownloadPart::ReadHeld(const std::function<bool(const char*, std::size_t)>& sink) {
  // held_ also counts bytes still in pending_, so they must reach the file before it is read back.
  Flush();
  TFileHandle in;
  if (!files_.OpenForReading(part_, flNoFollow, in).Ok() || !Usable(in, UINT64_MAX)) return false;
  std::vector<char> buffer(kWriteBuffer);
  uint64_t left = held_;
  while (left > 0) {
    std::size_t count = 0;
    // The last block is only what remains: 150000 held bytes go out as 65536, 65536 and 18928. A
    // short read means the file holds less than held_ and fails.
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    if (!in.Read(buffer.data(), want, count).Ok() || count != want) return false;
    if (!sink(buffer.data(), count)) return false;
    left -= count;
  }
  return true;
}

void TDownloadPart::Write(const char* data, std::size_t size) {
  // Flushing first keeps the byte order: with 60000 bytes gathered, 10000 more would exceed 65536,
  // so the old ones go out and the new ones are gathered. A block of full buffer size therefore
  // always finds pending_ empty and can be written directly.
  if (pending_.size() + size > kWriteBuffer) Flush();
  if (size >= kWriteBuffer) {
    const TStatus status = file_.Write(data, size);
    if (!status.Ok()) {
      Discard();  // what a failing disk held is not worth taking up
      Throw("Cannot write the file", status);
    }
  } else {
    pending_.insert(pending_.end(), data, data + size);
  }
  held_ += size;
}

void TDownloadPart::Flush() {
  if (pending_.empty()) return;
  const TStatus status = file_.Write(pending_.data(), pending_.size());
  pending_.clear();
  if (!status.Ok()) {
    Discard();
    Throw("Cannot write the file", status);
  }
}

void TDownloadPart::Keep() {
  // After Commit, Discard or an earlier Keep there is nothing open, so the destructor's call
  // leaves the disk as it is.
  if (!file_.IsOpen()) return;
  try {
    Flush();
    if (file_.Close().Ok()) return;
  } catch (const EPlatformError&) {
  }
  Discard();  // a part whose end may be missing is of no use
}

void TDownloadPart::Commit() {
  Flush();
  // Read before the rename, which replaces the target and its bits. The part itself was created
  // with 0600.
  const std::optional<unsigned> bits = files_.RegularFilePermissions(target_);
  TStatus status = file_.SetPermissions(bits ? *bits : DefaultFilePermissions());
  // The data is synced before the rename, so the target's name is not given to contents that have
  // yet to reach the disk.
  if (status.Ok()) status = file_.Sync();
  // Closed even after a failure above; the earlier error is the one reported.
  const TStatus closed = file_.Close();
  if (status.Ok()) status = closed;
  if (!status.Ok()) {
    Discard();
    Throw("Cannot write the file", status);
  }
  status = files_.Rename(part_, target_);
  if (!status.Ok()) {
    Discard();
    Throw("Cannot create the file", status);
  }
  (void)files_.Remove(info_);
  held_ = 0;
}

void TDownloadPart::Discard() {
  // Dropped before closing, so no later Flush writes these bytes. Failed removals are ignored,
  // which lets this run when neither file exists.
  pending_.clear();
  (void)file_.Close();
  (void)files_.Remove(part_);
  (void)files_.Remove(info_);
  held_ = 0;
}

void TDownloadPart::Throw(const char* what, const TStatus& status) const {
  // The message names the target as the caller gave it, not the hidden part file.
  TStatus(status).WithContext(std::string(what) + " \"" + shown_ + "\"").ThrowIfFailed();
}

void RemoveStaleParts(IFileSystem& files, const std::string& dir,
                      const std::set<std::string>& addresses) {
  const std::string native = NativePath(dir);
  std::vector<std::string> names;
  if (!files.ListDirectory(native, names).Ok()) return;
  for (const std::string& name : names) {
    const std::string target = TargetOfRecordName(name);
    if (target.empty()) continue;
    // A record that is not ours (a link, another user's file) is left alone.
    TFileHandle in;
    TFileInfo info;
    if (!files.OpenForReading(native + name, flNoFollow, in).Ok() || !in.Query(info).Ok() ||
        !info.Regular || !info.OwnedByCurrentUser) {
      continue;
    }
    std::string text(kMaxRecord, '\0');
    std::size_t count = 0;
    TPartRecord record;
    // Only the address decides here; the recorded file name is not compared. An oversized or
    // unparsable record counts as stale.
    if (info.Size <= kMaxRecord && in.Read(text.data(), text.size(), count).Ok() &&
        ParseRecord(text.substr(0, count), record) && addresses.contains(record.Address)) {
      continue;
    }
    (void)in.Close();
    // target may be a cut name, but CutName leaves a name of at most 200 bytes unchanged, so the
    // same part and record paths come out.
    TDownloadPart(files, dir + target).Discard();
  }
}

void RemovePart(IFileSystem& files, const std::string& localFile) {
  TDownloadPart(files, localFile).Discard();
}

}  // namespace zen
