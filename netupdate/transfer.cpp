// Connection, transfers, proxy credentials, Internet errors and SZDD expansion of the engine.
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "netupdate/connection.h"
#include "netupdate/netupdate.h"
#include "platform/connectivity.h"
#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/internet.h"
#include "platform/szdd.h"

namespace zen {
namespace {

constexpr const char* kAgentName = "NetUpdate";
constexpr std::size_t kTransferBlock = 4096;
constexpr std::size_t kMaxErrorText = 1024;  // the message buffer holds 1025 with its zero

int32_t ClampToInt32(uint64_t value) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value > kMax ? kMax : value);
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

// A file written under a temporary name beside its final name and renamed over it only by
// Commit, so that the final name holds either its earlier file or the complete new one. A file
// that is not committed is removed when the object goes.
class TPendingFile {
 public:
  // path: the final name in the file system's form; shownPath: the same as the engine writes
  // it, used in error messages. Throws EPlatformError (ecInOut) when it cannot be created.
  TPendingFile(const std::string& path, const std::string& shownPath) : shownPath_(shownPath) {
    const auto slash = path.find_last_of('/');
    if (path.size() == (slash == std::string::npos ? 0 : slash + 1)) {
      throw EPlatformError(
          ecInOut, "Cannot create the file \"" + shownPath_ + "\": the address names no file.");
    }
    // A replaced file keeps its permission bits (an updated program stays executable).
    if (!file_.Create(path, "part", TAtomicWriteOptions{.KeepPermissions = true, .Sync = false})) {
      throw EPlatformError(ecInOut, "Cannot create the file \"" + shownPath_ +
                                        "\": " + SystemErrorText(errno) + ".");
    }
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
    if (!file_.Commit()) {
      const char* what =
          file_.ReplaceFailed() ? "Cannot create the file \"" : "Cannot write the file \"";
      throw EPlatformError(ecInOut, what + shownPath_ + "\": " + SystemErrorText(errno) + ".");
    }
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
    if (!file_.Write(data, size)) {
      throw EPlatformError(
          ecInOut, "Cannot write the file \"" + shownPath_ + "\": " + SystemErrorText(errno) + ".");
    }
  }

  std::string shownPath_;
  TAtomicFileWriter file_;
  std::vector<char> pending_;
};

// Copies a local file over another; false on any failure, with the target left as it was. A
// target that is the source itself (another spelling of the same path, a link to it) already
// holds the file: nothing is written.
bool CopyLocalFile(const std::string& source, const std::string& target) {
  if (IsSameFile(NativePath(source), NativePath(target))) return true;
  TFileHandle in = OpenFileForReading(NativePath(source));
  if (!in.Valid()) return false;
  try {
    TPendingFile out(NativePath(target), target);
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
      const int64_t n = in.Read(buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) break;
      out.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    out.Commit();
  } catch (const EPlatformError&) {
    return false;  // a failed copy is a False result, not an error of the platform
  }
  return true;
}

bool IsHangupKind(TNetUpdateConnect kind) {
  return kind == nucConnectPromptHangup || kind == nucConnectSilentHangup;
}

}  // namespace

bool TNetUpdate::IsInternetConnected() {
  return platform_.Connectivity != nullptr && platform_.Connectivity->IsConnected();
}

TOpenOutcome TNetUpdate::OpenInternetConnection(TRunConnection& conn) {
  if (UpdateType == fileUpdate) return ooOpen;
  if (UpdateType == ftpUpdate && Host.empty()) {
    DoStatus("No FTP host for update specified", scSettingMissing, 0);
    return ooEnded;
  }
  if (UpdateType == httpUpdate && URL.empty()) {
    DoStatus("No URL for update specified", scSettingMissing, 0);
    return ooEnded;
  }
  DoStatus("Checking for Internet connection", scProgress, 0);
  if (!IsInternetConnected()) {
    if (UpdateConnect == nucNoConnect) return ooEnded;
    auto dial = [&](const char* report, uint32_t flags) {
      DoStatus(report, scProgress, 0);
      if (platform_.Connectivity == nullptr || !platform_.Connectivity->Autodial(flags)) {
        return false;
      }
      conn.Dialled = true;
      return true;
    };
    if ((UpdateConnect == nucConnectPrompt || UpdateConnect == nucConnectPromptHangup) &&
        !IsInternetConnected()) {
      if (!dial("Prompt to open new Internet connection", kAutodialForceOnline)) return ooEnded;
    }
    if ((UpdateConnect == nucConnectSilent || UpdateConnect == nucConnectSilentHangup) &&
        !IsInternetConnected()) {
      if (!dial("Open Internet connection", kAutodialForceUnattended)) return ooEnded;
    }
  }
  DoStatus("Found open Internet connection", scProgress, 0);

  if (platform_.Internet != nullptr)
    conn.Access = platform_.Internet->OpenSession(kAgentName, Proxy);
  if (!conn.Access) {
    // Raised directly: without a status handler nothing at all is shown.
    if (OnStatus) OnStatus(*this, "Cannot open Internet connection", scInternetError, 0);
    return ooFailed;
  }
  // Waiting for the network keeps the window alive, as the reads themselves do.
  conn.Access->SetIdleHandler([this] {
    if (platform_.Host != nullptr) platform_.Host->ProcessMessages();
  });
  if (UpdateType == httpUpdate) return ooOpen;

  DoStatus("Connect to " + Host, scProgress, 3);
  std::optional<std::string> user;
  std::optional<std::string> password;
  if (!UserID.empty() && !Password.empty()) {
    user = UserID;
    password = Password;
  }
  conn.Ftp = conn.Access->ConnectFtp(Host, static_cast<uint16_t>(Port & 0xFFFF), user, password,
                                     FTPPassive);
  if (!conn.Ftp) {
    ReportInternetError();
    conn.Access.reset();
    DoStatus("Cannot connect to FTP host", scInternetError, 0);
    return ooFailed;
  }
  return ooOpen;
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
                              const std::string& targetDir, bool compressed) {
  DoStatus("Download : " + url, scProgress, 0);
  const std::string fileName = ExtractURLFileName(url);
  const std::string localFile = targetDir + fileName;

  if (UpdateType == fileUpdate) {
    bool copied = CopyLocalFile(url, localFile);
    if (copied && compressed) ExpandCompressedFile(localFile);
    return copied;
  }

  // The address with credentials goes to the transfer service only, never into a report.
  const std::string address = InsertProxyCredentials(url, ProxyUserID, ProxyPassword);
  std::unique_ptr<IInternetRequest> request;
  if (UpdateType == ftpUpdate) {
    if (conn.Ftp) {
      if (!FTPDirectory.empty()) {
        // Not looked at: a refused directory leaves the file to be looked for where we are.
        (void)conn.Ftp->SetCurrentDirectory(ConvertPrefixes(FTPDirectory));
      }
      request = conn.Ftp->OpenFile(fileName);
    }
  } else if (conn.Access) {
    request = conn.Access->OpenUrl(address);
    uint32_t status = 0;
    if (request && request->QueryStatusCode(status) && status >= 300) {
      DoStatus("Http status : " + std::to_string(status), scHttpStatus,
               static_cast<int32_t>(status));
      return false;
    }
  }
  if (!request) {
    DoStatus("File " + url, scFileNotAvailable, 1);
    return false;
  }

  uint64_t announced = 0;
  const int32_t size = request->QueryContentLength(announced) ? ClampToInt32(announced) : 0;
  // Declared after the request: on an exception the file is discarded, then the request closed.
  TPendingFile file(NativePath(localFile), localFile);
  std::array<char, kTransferBlock> buffer{};
  uint64_t total = 0;
  bool endedNormally = false;
  for (;;) {
    if (platform_.Host != nullptr) platform_.Host->ProcessMessages();
    std::size_t count = 0;
    if (!request->Read(buffer.data(), buffer.size(), count)) break;
    if (count > 0) file.Write(buffer.data(), count);
    total += count;
    if (OnFileProgress) OnFileProgress(*this, localFile, ClampToInt32(total), size);
    if (count == 0) {
      endedNormally = true;
      break;
    }
  }
  const bool fetched = endedNormally && total > 0;
  if (fetched) {
    file.Commit();
  } else {
    file.Discard();  // an earlier file of this name stays as it was
  }
  request.reset();
  if (fetched && compressed) ExpandCompressedFile(localFile);
  return fetched;
}

std::string TNetUpdate::InsertProxyCredentials(const std::string& url, const std::string& user,
                                               const std::string& password) const {
  static const std::string kScheme = "HTTP://";
  if (user.empty() || url.size() < kScheme.size()) return url;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kScheme[i]) return url;
  }
  return "http://" + user + ":" + password + "@" + url.substr(kScheme.size());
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
  if (OnStatus) {
    OnStatus(*this, text, scInternetError, errcode);
  } else if (platform_.Host != nullptr) {
    (void)platform_.Host->MessageDlg(text, mtInformation, mbOK, 0);
  }
}

void ExpandCompressedFile(const std::string& fileName) {
  const std::string source = NativePath(fileName);
  std::string expanded;
  if (!SzddGetExpandedName(source, expanded)) return;  // not SZDD: the file stays as it is
  if (!SzddExpandFile(source, expanded)) return;       // the compressed file stays
  // A name without a trailing '_' expands in place; the expansion then is the file.
  if (expanded != source) (void)RemoveFile(source);
}

}  // namespace zen
