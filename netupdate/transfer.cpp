// Connection, transfers, Internet errors and the expansion of compressed downloads.
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cabfdi/install.h"
#include "formats/addresses.h"
#include "formats/error.h"
#include "netupdate/connection.h"
#include "netupdate/engine_access.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "netupdate/resume.h"
#include "platform/connectivity.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "trust/digest.h"

namespace zen {
namespace {

constexpr const char* kAgentName = "NetUpdate";
constexpr std::size_t kTransferBlock = 4096;
constexpr std::size_t kMaxErrorText = 1024;  // the message buffer holds 1025 with its zero
constexpr int kMaxRetries = 3;               // a broken transfer is taken up 3 more times
constexpr std::chrono::milliseconds kRetryWake{50};

int32_t ClampToInt32(uint64_t value) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value > kMax ? kMax : value);
}

// A file written under a temporary name beside its final name and renamed over it only by
// Commit, so that the final name holds either its earlier file or the complete new one. A file
// that is not committed is removed when the object goes.
class TPendingFile {
 public:
  // path: the final name in the file system's form; shownPath: the same as the engine writes
  // it, used in error messages. Throws EPlatformError (ecInOut) when it cannot be created.
  TPendingFile(IFileSystem& files, const std::string& path, const std::string& shownPath)
      : shownPath_(shownPath), file_(files) {
    const auto slash = path.find_last_of('/');
    if (path.size() == (slash == std::string::npos ? 0 : slash + 1)) {
      throw EPlatformError(
          ecInOut, "Cannot create the file \"" + shownPath_ + "\": the address names no file.");
    }
    // A replaced file keeps its permission bits (an updated program stays executable). The
    // data reaches the disk before the rename: a crash then never leaves an empty file in
    // place of a good one.
    file_.Create(path, "part", TAtomicWriteOptions{.KeepPermissions = true, .Sync = true})
        .WithContext(Told("Cannot create the file"))
        .ThrowIfFailed();
    pending_.reserve(kWriteBuffer);
  }

  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  // Appends data; throws EPlatformError (ecInOut) when it cannot be written. Small blocks are
  // gathered into one fixed buffer first, so that a transfer of 4 KiB blocks does not cost a
  // system call per block.
  void Write(const char* data, std::size_t size) {
    if (pending_.size() + size > kWriteBuffer) Flush();
    if (size >= kWriteBuffer) {
      WriteOut(data, size);
      return;
    }
    pending_.insert(pending_.end(), data, data + size);
  }

  // Closes the file and puts it in place of the final name; throws EPlatformError (ecInOut).
  void Commit() {
    Flush();
    const TStatus status = file_.Commit();
    status
        .WithContext(
            Told(file_.ReplaceFailed() ? "Cannot create the file" : "Cannot write the file"))
        .ThrowIfFailed();
  }

  void Discard() { file_.Abort(); }

 private:
  static constexpr std::size_t kWriteBuffer = 64 * 1024;

  void Flush() {
    if (pending_.empty()) return;
    WriteOut(pending_.data(), pending_.size());
    pending_.clear();
  }

  void WriteOut(const char* data, std::size_t size) {
    file_.Write(data, size).WithContext(Told("Cannot write the file")).ThrowIfFailed();
  }

  // What failed, on the file as the engine names it: 'Cannot write the file "C:\g\a.pak"'.
  std::string Told(const char* what) const { return std::string(what) + " \"" + shownPath_ + "\""; }

  std::string shownPath_;
  TAtomicFileWriter file_;
  std::vector<char> pending_;
};

// The bounds and checks of one download as its data arrives: the size limit (TSizeLimit), and
// the expected size and digest (TDownloadCheck), hashed block by block in the transfer's own
// loop so that the file is never read a second time. Either may be null.
class TArrivalCheck {
 public:
  TArrivalCheck(TSizeLimit* limit, TDownloadCheck* check) : limit_(limit), check_(check) {
    if (check_ != nullptr && check_->Sha256) hasher_ = std::make_unique<TSha256>();
  }

  // True when there is anything to check: a bound, or a size or digest to match.
  bool Active() const { return limit_ != nullptr || Expects(); }
  // True when there is a size or digest to match.
  bool Expects() const { return check_ != nullptr && (check_->Sha256 || check_->Size); }

  // False, with the reason marked, when a file of length bytes cannot be taken.
  bool AcceptsLength(uint64_t length) {
    if (limit_ != nullptr && length > limit_->MaxBytes) {
      limit_->Exceeded = true;
      return false;
    }
    if (check_ != nullptr && check_->Size && length > *check_->Size) {
      check_->Mismatch = true;
      return false;
    }
    return true;
  }

  // Takes the next block; false, with the reason marked, when it goes beyond a bound (nothing
  // of the block is to be written then).
  bool Take(const char* data, std::size_t size) {
    if (!AcceptsLength(total_ + size)) return false;
    total_ += size;
    if (hasher_) hasher_->Update(data, size);
    return true;
  }

  // At the end of the data: false, with Mismatch set, when the size or the digest differs.
  bool Complete() {
    if (check_ == nullptr) return true;
    const bool sizeOk = !check_->Size || *check_->Size == total_;
    const bool digestOk = !hasher_ || hasher_->Final() == *check_->Sha256;
    check_->Mismatch = !sizeOk || !digestOk;
    return !check_->Mismatch;
  }

  uint64_t Total() const { return total_; }
  bool ChecksDigest() const { return hasher_ != nullptr; }

  // Counts size bytes held from an earlier transfer without their data (nothing to hash);
  // false, with the reason marked, when they go beyond a bound.
  bool TakeUnseen(uint64_t size) {
    if (!AcceptsLength(total_ + size)) return false;
    total_ += size;
    return true;
  }

  // Starts counting and hashing anew, for a transfer that starts again from the first byte.
  void Restart() {
    total_ = 0;
    if (hasher_) hasher_ = std::make_unique<TSha256>();
  }

 private:
  TSizeLimit* limit_;
  TDownloadCheck* check_;
  std::unique_ptr<TSha256> hasher_;
  uint64_t total_ = 0;
};

// Copies a local file over another; false on any failure, with the target left as it was. A
// target that is the source itself (another spelling of the same path, a link to it) already
// holds the file: nothing is written, and with a check it is only read and checked. A source
// that turns out longer than a bound (a device, a file that grows while it is copied) is
// stopped at its first byte beyond it.
bool CopyLocalFile(IFileSystem& files, const std::string& source, const std::string& target,
                   TArrivalCheck& arrival) {
  const bool inPlace = files.IsSameFile(NativePath(source), NativePath(target));
  if (inPlace && !arrival.Expects()) return true;
  TFileHandle in;
  if (!files.OpenForReading(NativePath(source), flFollow, in).Ok()) return false;
  try {
    std::optional<TPendingFile> out;
    if (!inPlace) out.emplace(files, NativePath(target), target);
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
      std::size_t n = 0;
      if (!in.Read(buffer.data(), buffer.size(), n).Ok()) return false;
      if (n == 0) break;
      if (!arrival.Take(buffer.data(), n)) return false;  // the pending file goes with its object
      if (out) out->Write(buffer.data(), n);
    }
    if (!arrival.Complete()) return false;
    if (out) out->Commit();
  } catch (const EPlatformError&) {
    return false;  // a failed copy is a False result, not an error of the platform
  }
  return true;
}

// False when source is a regular file that a bound refuses by its length: it is then not copied
// at all.
bool LocalFileAccepted(IFileSystem& files, const std::string& source, TArrivalCheck& arrival) {
  TFileHandle in;
  TFileInfo info;
  return !(files.OpenRegularFileForReading(NativePath(source), in).Ok() && in.Query(info).Ok()) ||
         arrival.AcceptsLength(info.Size);
}

// Reads an open transfer into localFile through a temporary name, raising the progress events.
// True when the data ended normally with at least one byte, within the bounds and matching the
// check; otherwise an earlier file of that name stays as it was. A transfer that announces or
// sends more than a bound allows is stopped at once and nothing beyond it is written.
bool ReceiveFile(TNetUpdate& nu, IInternetRequest& request, const std::string& localFile,
                 TArrivalCheck& arrival) {
  uint64_t announced = 0;
  const bool hasLength = request.QueryContentLength(announced);
  if (hasLength && !arrival.AcceptsLength(announced)) return false;
  const int32_t size = hasLength ? ClampToInt32(announced) : 0;
  IHost* host = nu.Platform().Host;
  // Created after the request was opened: on an exception the file is discarded first.
  TPendingFile file(nu.Files(), NativePath(localFile), localFile);
  std::array<char, kTransferBlock> buffer{};
  const std::string shownFile = DisplayPath(localFile);  // the name as the player knows it
  bool endedNormally = false;
  for (;;) {
    if (host != nullptr) host->ProcessMessages();
    std::size_t count = 0;
    if (!request.Read(buffer.data(), buffer.size(), count)) break;
    if (!arrival.Take(buffer.data(), count)) break;
    if (count > 0) file.Write(buffer.data(), count);
    if (nu.OnFileProgress) nu.OnFileProgress(nu, shownFile, ClampToInt32(arrival.Total()), size);
    if (count == 0) {
      endedNormally = true;
      break;
    }
  }
  const bool fetched = endedNormally && arrival.Total() > 0 && arrival.Complete();
  if (fetched) {
    file.Commit();
  } else {
    file.Discard();  // an earlier file of this name stays as it was
  }
  return fetched;
}

// Expands a downloaded compressed file; one that is SZDD but does not expand stays compressed
// and is reported.
void ExpandDownloadedFile(TNetUpdate& nu, TRunConnection& conn, const std::string& localFile) {
  if (ExpandInstalledFile(nu.Files(), localFile, cfRemove) != exFailed) return;
  conn.ExpansionFailed = true;
  nu.DoStatus("Cannot expand compressed file " + localFile, scFileNotAvailable, 0);
}

bool IsHangupKind(TNetUpdateConnect kind) {
  return kind == nucConnectPromptHangup || kind == nucConnectSilentHangup;
}

// The setting a network run needs (the FTP host, the URL); false, reported, when it is missing.
bool HasConnectionSettings(TNetUpdate& nu) {
  if (nu.UpdateType == ftpUpdate && nu.Host.empty()) {
    nu.DoStatus("No FTP host for update specified", scSettingMissing, 0);
    return false;
  }
  if (nu.UpdateType == httpUpdate && nu.URL.empty()) {
    nu.DoStatus("No URL for update specified", scSettingMissing, 0);
    return false;
  }
  return true;
}

// Dials as UpdateConnect says when the system is offline; false when the run stays offline.
// Only a run that dialled may hang up later (conn.Dialled).
bool GoOnline(TNetUpdate& nu, TRunConnection& conn) {
  const TNetUpdateConnect kind = nu.UpdateConnect;
  if (kind == nucNoConnect) return false;
  IConnectivity* connectivity = nu.Platform().Connectivity;
  auto dial = [&](const char* report, uint32_t flags) {
    nu.DoStatus(report, scProgress, 0);
    if (connectivity == nullptr || !connectivity->Autodial(flags)) return false;
    conn.Dialled = true;
    return true;
  };
  if ((kind == nucConnectPrompt || kind == nucConnectPromptHangup) &&
      !TEngineAccess::IsInternetConnected(nu)) {
    if (!dial("Prompt to open new Internet connection", kAutodialForceOnline)) return false;
  }
  if ((kind == nucConnectSilent || kind == nucConnectSilentHangup) &&
      !TEngineAccess::IsInternetConnected(nu)) {
    if (!dial("Open Internet connection", kAutodialForceUnattended)) return false;
  }
  return true;
}

// Opens the run's Internet session; false when there is none.
bool OpenSession(TNetUpdate& nu, TRunConnection& conn) {
  IInternet* internet = nu.Platform().Internet;
  if (internet != nullptr) conn.Access = internet->OpenSession(kAgentName, nu.Proxy);
  if (!conn.Access) {
    // Raised directly: without a status handler nothing at all is shown.
    if (nu.OnStatus) nu.OnStatus(nu, "Cannot open Internet connection", scInternetError, 0);
    return false;
  }
  // The proxy login goes to the proxy only, never into an address that a server would see.
  conn.Access->SetProxyLogin(nu.ProxyUserID, nu.ProxyPassword);
  // Waiting for the network keeps the window alive, as the reads themselves do.
  conn.Access->SetIdleHandler([&nu] {
    if (nu.Platform().Host != nullptr) nu.Platform().Host->ProcessMessages();
  });
  return true;
}

// Opens the FTP connection on the session; false, reported and with the session closed, when
// the server cannot be reached or refuses the login.
bool ConnectFtp(TNetUpdate& nu, TRunConnection& conn) {
  nu.DoStatus("Connect to " + nu.Host, scProgress, 3);
  std::optional<std::string> user;
  std::optional<std::string> password;
  if (!nu.UserID.empty() && !nu.Password.empty()) {
    user = nu.UserID;
    password = nu.Password;
  }
  conn.Ftp = conn.Access->ConnectFtp(nu.Host, static_cast<uint16_t>(nu.Port & 0xFFFF), user,
                                     password, nu.FTPPassive);
  if (conn.Ftp) return true;
  TEngineAccess::ReportInternetError(nu);
  conn.Access.reset();
  nu.DoStatus("Cannot connect to FTP host", scInternetError, 0);
  return false;
}

// Opens the web address, from from.Offset on when it is not 0. A server that cannot give that
// range (416) gives the whole file instead.
std::unique_ptr<IInternetRequest> OpenAddress(IInternetSession& access, const std::string& url,
                                              const TResumePoint& from) {
  if (from.Offset == 0) return access.OpenUrl(url);
  std::unique_ptr<IInternetRequest> request = access.OpenUrlFrom(url, from);
  uint32_t status = 0;
  if (request && request->QueryStatusCode(status) && status == 416) request = access.OpenUrl(url);
  return request;
}

// Opens the transfer of url on the run's connection: the file of that name in the FTP
// directory, or the HTTP address, from from.Offset on when it is not 0. Null when there is none
// or the server answered with an HTTP status of 300 or above; reported when report is set.
std::unique_ptr<IInternetRequest> OpenRequest(TNetUpdate& nu, TRunConnection& conn,
                                              const std::string& url, const std::string& fileName,
                                              const TResumePoint& from = {}, bool report = true) {
  std::unique_ptr<IInternetRequest> request;
  if (nu.UpdateType == ftpUpdate) {
    if (conn.Ftp) {
      if (!nu.FTPDirectory.empty()) {
        // Not looked at: a refused directory leaves the file to be looked for where we are.
        (void)conn.Ftp->SetCurrentDirectory(nu.ConvertPrefixes(nu.FTPDirectory));
      }
      request =
          from.Offset == 0 ? conn.Ftp->OpenFile(fileName) : conn.Ftp->OpenFileFrom(fileName, from);
    }
  } else if (conn.Access) {
    request = OpenAddress(*conn.Access, url, from);
    uint32_t status = 0;
    if (request && request->QueryStatusCode(status) && status >= 300) {
      if (report) {
        nu.DoStatus("Http status : " + std::to_string(status), scHttpStatus,
                    static_cast<int32_t>(status));
      }
      return nullptr;
    }
  }
  if (!request && report) nu.DoStatus("File " + url, scFileNotAvailable, 1);
  return request;
}

// How one transfer of a resumable download ended.
enum TAttempt { atWhole, atRejected, atBroken, atUnopened };

// The server's file is the one the held bytes came from: same validator, same whole length
// where both are known.
bool SameVersion(const TPartRecord& held, const TPartRecord& now) {
  return held.Validator == now.Validator &&
         (!held.Total || !now.Total || *held.Total == *now.Total);
}

// What a transfer tells of the file it delivers.
TPartRecord RecordOf(IInternetRequest& request, const std::string& url,
                     const std::string& fileName) {
  TPartRecord record{.Address = url, .FileName = fileName, .Total = {}, .Validator = {}};
  uint64_t total = 0;
  if (request.QueryTotalLength(total)) record.Total = total;
  record.Validator = request.Validator();
  return record;
}

// Opens the transfer for part: from the bytes it holds when the server continues the same
// file there, from the first byte otherwise (the part then starts anew). Reported as
// OpenRequest says when report is set.
std::unique_ptr<IInternetRequest> OpenForPart(TNetUpdate& nu, TRunConnection& conn,
                                              const std::string& url, const std::string& fileName,
                                              TDownloadPart& part, bool report) {
  const TResumePoint from{part.Held(), part.Record().Validator};
  std::unique_ptr<IInternetRequest> request = OpenRequest(nu, conn, url, fileName, from, report);
  if (!request) return nullptr;
  const TPartRecord now = RecordOf(*request, url, fileName);
  const uint64_t start = request->StartOffset();
  if (start != 0 && start == part.Held() && SameVersion(part.Record(), now)) return request;
  if (start != 0) {
    // Another version of the file, or another piece of it: the whole file, from the start.
    request.reset();
    request = OpenRequest(nu, conn, url, fileName, {}, report);
    if (!request) return nullptr;
  }
  part.Restart(RecordOf(*request, url, fileName));
  return request;
}

// Reads an open transfer into part, after the bytes it holds (hashed first when there is a
// digest to match), raising the progress events over the whole file. The part becomes the
// target once the data has ended normally, whole, within the bounds and matching the check.
TAttempt ReceiveIntoPart(TNetUpdate& nu, IInternetRequest& request, TDownloadPart& part,
                         TArrivalCheck& arrival, const std::string& shownFile) {
  arrival.Restart();
  // The held bytes are read only to be hashed.
  const bool heldTaken =
      !arrival.ChecksDigest()
          ? arrival.TakeUnseen(part.Held())
          : part.ReadHeld([&](const char* data, std::size_t n) { return arrival.Take(data, n); });
  if (!heldTaken) return atRejected;
  uint64_t total = 0;
  const bool hasTotal = request.QueryTotalLength(total);
  if (hasTotal && !arrival.AcceptsLength(total)) return atRejected;
  // The events give a size only for an announced length, as for a whole transfer (never FTP).
  uint64_t announced = 0;
  const int32_t size = hasTotal && request.QueryContentLength(announced) ? ClampToInt32(total) : 0;
  IHost* host = nu.Platform().Host;
  std::array<char, kTransferBlock> buffer{};
  for (;;) {
    if (host != nullptr) host->ProcessMessages();
    std::size_t count = 0;
    if (!request.Read(buffer.data(), buffer.size(), count)) return atBroken;
    if (!arrival.Take(buffer.data(), count)) return atRejected;
    if (count > 0) part.Write(buffer.data(), count);
    if (nu.OnFileProgress) nu.OnFileProgress(nu, shownFile, ClampToInt32(arrival.Total()), size);
    if (count == 0) break;
  }
  if (arrival.Total() == 0 || !arrival.Complete()) return atRejected;
  part.Commit();
  return atWhole;
}

// Waits before the next try of a broken transfer: the platform's retry delay, doubled for each
// earlier retry, with the window kept alive. False when the application was asked to end.
bool PauseBeforeRetry(TNetUpdate& nu, int retry) {
  using TClock = std::chrono::steady_clock;
  IHost* host = nu.Platform().Host;
  const auto until = TClock::now() + nu.Platform().RetryDelay * (1 << retry);
  for (;;) {
    if (host != nullptr) {
      host->ProcessMessages();
      if (host->Terminated()) return false;
    }
    const auto now = TClock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<TClock::duration>(until - now, kRetryWake));
  }
}

// A download that survives broken transfers: what arrived stays in the target's part, and the
// transfer is taken up from there, at once up to kMaxRetries times and by a later run. A
// transfer that cannot be opened at first (a 404, a missing file) is reported and not retried;
// the retries themselves report nothing.
bool DownloadResumable(TNetUpdate& nu, TRunConnection& conn, const std::string& url,
                       const std::string& fileName, const std::string& localFile,
                       TArrivalCheck& arrival) {
  TDownloadPart part(nu.Files(), localFile);
  // Without a digest, only the validator tells that the held bytes belong to the server's file.
  if (part.TakeUp(url) != 0 && part.Record().Validator.empty() && !arrival.ChecksDigest()) {
    part.Discard();
  }
  const std::string shownFile = DisplayPath(localFile);
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<IInternetRequest> request =
        OpenForPart(nu, conn, url, fileName, part, attempt == 0);
    if (!request && attempt == 0) return false;
    const TAttempt outcome =
        request ? ReceiveIntoPart(nu, *request, part, arrival, shownFile) : atUnopened;
    if (outcome == atWhole) return true;
    if (outcome == atRejected) {
      part.Discard();
      return false;
    }
    if (attempt == kMaxRetries || !PauseBeforeRetry(nu, attempt)) return false;
  }
}

}  // namespace

bool TNetUpdate::IsInternetConnected() {
  return platform_.Connectivity != nullptr && platform_.Connectivity->IsConnected();
}

TOpenOutcome TNetUpdate::OpenInternetConnection(TRunConnection& conn) {
  if (UpdateType == fileUpdate) return ooOpen;
  if (!HasConnectionSettings(*this)) return ooEnded;
  DoStatus("Checking for Internet connection", scProgress, 0);
  if (!IsInternetConnected() && !GoOnline(*this, conn)) return ooEnded;
  DoStatus("Found open Internet connection", scProgress, 0);
  if (!OpenSession(*this, conn)) return ooFailed;
  if (UpdateType == httpUpdate) return ooOpen;
  return ConnectFtp(*this, conn) ? ooOpen : ooFailed;
}

void TNetUpdate::CloseInternetConnection(TRunConnection& conn, bool handlesOpen) {
  if (handlesOpen) {
    conn.Ftp.reset();
    conn.Access.reset();
  }
  if (conn.Dialled && IsHangupKind(UpdateConnect)) {
    if (platform_.Connectivity != nullptr) platform_.Connectivity->AutodialHangup();
    conn.Dialled = false;
  }
  DoStatus("Closed Internet connection", scProgress, 0);
}

bool TNetUpdate::DownloadFile(TRunConnection& conn, const std::string& url,
                              const std::string& targetDir, bool compressed, TSizeLimit* limit,
                              TDownloadCheck* check, bool resumable) {
  DoStatus("Download : " + url, scProgress, 0);
  const std::string fileName = ExtractURLFileName(url);
  const std::string localFile = targetDir + fileName;
  TArrivalCheck arrival(limit, check);

  bool fetched = false;
  if (UpdateType == fileUpdate) {
    fetched = (!arrival.Active() || LocalFileAccepted(Files(), url, arrival)) &&
              CopyLocalFile(Files(), url, localFile, arrival);
  } else if (resumable && !fileName.empty()) {
    fetched = DownloadResumable(*this, conn, url, fileName, localFile, arrival);
  } else {
    std::unique_ptr<IInternetRequest> request = OpenRequest(*this, conn, url, fileName);
    if (!request) return false;
    fetched = ReceiveFile(*this, *request, localFile, arrival);
  }
  if (fetched && compressed) ExpandDownloadedFile(*this, conn, localFile);
  return fetched;
}

void TNetUpdate::ReportInternetError() {
  if (platform_.Internet == nullptr) return;
  const uint32_t error = platform_.Internet->LastError();
  if (error == ieNone) return;
  std::string text = platform_.Internet->ErrorText(error);
  auto errcode = static_cast<int32_t>(error);
  if (error == ieExtendedError) {
    uint32_t serverCode = 0;
    std::string reply;
    if (!platform_.Internet->LastResponseInfo(serverCode, reply) || reply.empty()) return;
    text = reply;
    errcode = static_cast<int32_t>(serverCode);
  }
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  text = MaskAddressPasswords(text);  // a server's reply may repeat an address
  if (OnStatus) {
    OnStatus(*this, text, scInternetError, errcode);
  } else if (platform_.Host != nullptr) {
    (void)platform_.Host->MessageDlg(text, mtInformation, mbOK, 0);
  }
}

}  // namespace zen
