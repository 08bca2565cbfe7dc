// The check of an installation against its control file (verify.h): the control file fetched
// as a run fetches it, every file entry hashed where a run would have put its file, and for a
// repair the damaged and missing entries downloaded again through the run's own transfer.
#include "netupdate/verify.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cabfdi/install.h"
#include "formats/error.h"
#include "netupdate/connection.h"
#include "netupdate/control.h"
#include "netupdate/engine_access.h"
#include "netupdate/netupdate.h"
#include "netupdate/run.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/store.h"
#include "platform/szdd.h"

namespace zen {
namespace {

// Large enough that the system call per block costs nothing beside the hashing, small enough
// to stay in the cache (see bench/verify).
constexpr std::size_t kDigestBlock = 256 * 1024;

// The characters that the trailing '_' of a compressed name may stand for: printable ASCII
// that a file name may hold on every system, '_' itself apart.
constexpr std::string_view kNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()+,-.;=@[]^`{}~";

// What one [fileN] entry says, read in the order and with the conversions of a run.
struct TEntry {
  int32_t N = 0;
  std::string Url;
  std::string TargetDir;  // with its trailing backslash
  std::string FileName;   // the local name: the last path segment of Url
  bool Compressed = false;
  TFileChecksum Download;
  std::optional<TSha256Digest> Expanded;  // expandedsha256=, when it parses

  std::string Local() const { return TargetDir + FileName; }
};

bool DigestOpenFile(TFileHandle& in, TSha256Digest& digest, uint64_t& size) {
  std::vector<char> buffer(kDigestBlock);
  TSha256 hasher;
  size = 0;
  for (;;) {
    std::size_t n = 0;
    if (!in.Read(buffer.data(), buffer.size(), n).Ok()) return false;
    if (n == 0) break;
    hasher.Update(buffer.data(), n);
    size += n;
  }
  digest = hasher.Final();
  return true;
}

bool IsRegularFile(IFileSystem& files, const std::string& path) {
  TFileHandle in;
  return files.OpenRegularFileForReading(NativePath(path), in).Ok();
}

// The file at path (engine form) against a digest and, when given, a length.
TInstalledState CheckFile(IFileSystem& files, const std::string& path, const TSha256Digest& want,
                          std::optional<uint64_t> wantSize) {
  TFileHandle in;
  TFileInfo info;
  if (!files.OpenRegularFileForReading(NativePath(path), in).Ok()) return isMissing;
  if (wantSize && in.Query(info).Ok() && info.Size != *wantSize) return isDamaged;
  TSha256Digest digest{};
  uint64_t size = 0;
  if (!DigestOpenFile(in, digest, size)) return isDamaged;
  return digest == want ? isOk : isDamaged;
}

// Where the expansion of a compressed entry may lie. A compressed file still in place tells
// its expanded name by its header, and one that is not SZDD is what a run leaves installed.
// Otherwise the character that the trailing '_' stood for is gone with the compressed file:
// every name it may have given that holds a file (the '_' dropped, as compressors write it
// that append it to the full name, or replaced by one character).
std::vector<std::string> ExpansionCandidates(IFileSystem& files, const TEntry& e) {
  std::string expanded;
  if (SzddGetExpandedName(files, NativePath(e.Local()), expanded)) return {expanded};
  if (IsRegularFile(files, e.Local())) return {e.Local()};
  if (e.FileName.size() < 2 || e.FileName.back() != '_') return {};
  const std::string stem = e.Local().substr(0, e.Local().size() - 1);
  std::vector<std::string> names{stem};
  for (const char c : kNameCharacters) names.push_back(stem + c);
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (!IsRegularFile(files, name)) continue;
    bool seen = false;  // one file under several spellings (a case-blind file system)
    for (const std::string& f : found)
      seen = seen || files.IsSameFile(NativePath(f), NativePath(name));
    if (!seen) found.push_back(name);
  }
  return found;
}

// A compressed entry: its expanded file against expandedsha256=. With several candidates, the
// one that matches is the installed file. A missing expansion is named by the compressed file,
// the one name the entry gives.
TInstalledFile CheckExpanded(IFileSystem& files, const TEntry& e) {
  const std::vector<std::string> candidates = ExpansionCandidates(files, e);
  if (candidates.empty()) return {e.N, e.Local(), isMissing};
  for (const std::string& path : candidates) {
    if (CheckFile(files, path, *e.Expanded, std::nullopt) == isOk) return {e.N, path, isOk};
  }
  return {e.N, candidates.front(), isDamaged};
}

TInstalledFile CheckEntry(IFileSystem& files, const TEntry& e) {
  const bool checkable = !IsCabinetName(e.FileName) && !e.Download.Malformed && e.Download.Sha256 &&
                         (!e.Compressed || e.Expanded);
  if (!checkable) return {e.N, e.Local(), isUnchecked};
  if (e.Compressed) return CheckExpanded(files, e);
  return {e.N, e.Local(), CheckFile(files, e.Local(), *e.Download.Sha256, e.Download.Size)};
}

// The store as a check sees it: values are read as a run reads them, and nothing is created or
// written (opening a key would create it).
class TReadOnlyStore : public IUserStore {
 public:
  explicit TReadOnlyStore(IUserStore& store) : store_(store) {}
  void OpenKey(const std::string&) override {}
  std::optional<std::string> ReadString(const std::string& keyPath,
                                        const std::string& name) override {
    return store_.ReadString(keyPath, name);
  }
  void WriteString(const std::string&, const std::string&, const std::string&) override {}

 private:
  IUserStore& store_;
};

// One check or repair: the connection and the control file of a run, and its file entries.
// For its duration the engine sees its store read-only.
class TInstallCheck {
 public:
  explicit TInstallCheck(TNetUpdate& nu) : nu_(nu), store_(TEngineAccess::Store(nu)) {
    if (store_ == nullptr) return;
    readOnly_.emplace(*store_);
    TEngineAccess::Store(nu_) = &*readOnly_;
  }
  ~TInstallCheck() { TEngineAccess::Store(nu_) = store_; }
  TInstallCheck(const TInstallCheck&) = delete;
  TInstallCheck& operator=(const TInstallCheck&) = delete;

  // Opens the connection and fetches the control file; false when there is none to read.
  bool Open() {
    const std::string startAddress = RunStartAddress(nu_);
    outcome_ = TEngineAccess::OpenInternetConnection(nu_, conn_);
    if (outcome_ == ooEnded) return false;
    if (outcome_ == ooOpen) {
      fetch_.emplace(nu_, conn_, startAddress);
      if (fetch_->Fetch()) return true;
    }
    TEngineAccess::CloseInternetConnection(nu_, conn_, outcome_ == ooOpen);
    return false;
  }

  // The entries a run walks: [file1] up to the count or the highest section present, those
  // with a url. A count that is not a number throws EPlatformError (ecConvert).
  std::vector<TEntry> Entries() {
    const TControlFile& control = fetch_->Control();
    std::vector<TEntry> entries;
    if (!control.HasFileList()) return entries;
    const int32_t n = std::min(control.Count().value_or(0), control.HighestFileEntry());
    for (int32_t i = 1; i <= n; ++i) {
      TEntry e = ReadEntry(control, i);
      if (!e.Url.empty()) entries.push_back(std::move(e));
    }
    return entries;
  }

  TInstalledFile Check(const TEntry& e) { return CheckEntry(nu_.Files(), e); }

  // Downloads the entry as a run does and checks it again.
  TInstalledFile Repair(const TEntry& e) {
    if (!e.TargetDir.empty() && !nu_.Files().IsDirectory(NativePath(e.TargetDir)))
      (void)nu_.Files().CreateDirectoryLevel(NativePath(e.TargetDir));
    nu_.DoStatus("Download update for " + e.Url, scProgress, 0);
    TDownloadCheck check{e.Download.Sha256, e.Download.Size};
    bool fetched = false;
    try {
      fetched = TEngineAccess::DownloadFile(nu_, conn_, e.Url, e.TargetDir, e.Compressed, nullptr,
                                            &check, true);
    } catch (const EPlatformError& error) {
      nu_.DoStatus(error.what(), scFileNotAvailable, 0);
    }
    if (!fetched)
      nu_.DoStatus((check.Mismatch ? kChecksumMismatch : kCannotDownload) + e.Url,
                   scFileNotAvailable, 0);
    return Check(e);
  }

  // A file-mode check that went to the end has nothing to close, as a run.
  void Close() {
    fetch_->DeleteCopy();
    if (nu_.UpdateType != fileUpdate) TEngineAccess::CloseInternetConnection(nu_, conn_, true);
  }

 private:
  TEntry ReadEntry(const TControlFile& control, int32_t n) {
    TEntry e;
    e.N = n;
    e.Url = control.Path(nu_, keys::kFileUrl, n);
    if (e.Url.empty()) return e;
    e.TargetDir = AddBackslash(control.Path(nu_, keys::kFileTargetDir, n));
    e.FileName = nu_.ExtractURLFileName(e.Url);
    e.Compressed = control.Integer(keys::kFileCompressed, n) == 1;
    e.Download = control.Checksum(n);
    TSha256Digest expanded{};
    if (ParseHexDigest(control.Text(keys::kFileExpandedSha256, n), expanded)) e.Expanded = expanded;
    return e;
  }

  TNetUpdate& nu_;
  IUserStore* store_;
  std::optional<TReadOnlyStore> readOnly_;
  TRunConnection conn_;
  TOpenOutcome outcome_ = ooEnded;
  std::optional<TControlFetch> fetch_;
};

TInstalledFile Shown(TInstalledFile file) {
  file.Path = DisplayPath(file.Path);
  return file;
}

}  // namespace

bool DigestFile(IFileSystem& files, const std::string& path, TSha256Digest& digest,
                uint64_t& size) {
  TFileHandle in;
  return files.OpenRegularFileForReading(path, in).Ok() && DigestOpenFile(in, digest, size);
}

bool VerifyInstallation(TNetUpdate& nu, const TInstalledFileReport& checked) {
  TInstallCheck check(nu);
  if (!check.Open()) return false;
  for (const TEntry& e : check.Entries()) checked(Shown(check.Check(e)));
  check.Close();
  return true;
}

bool RepairInstallation(TNetUpdate& nu, const TInstalledFileReport& checked,
                        const TInstalledFileReport& repaired) {
  TInstallCheck check(nu);
  if (!check.Open()) return false;
  const std::vector<TEntry> entries = check.Entries();
  std::vector<const TEntry*> broken;
  for (const TEntry& e : entries) {
    const TInstalledFile file = check.Check(e);
    checked(Shown(file));
    if (file.State == isDamaged || file.State == isMissing) broken.push_back(&e);
  }
  for (const TEntry* e : broken) repaired(Shown(check.Repair(*e)));
  check.Close();
  return true;
}

}  // namespace zen
