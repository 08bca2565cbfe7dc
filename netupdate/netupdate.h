// TNetUpdate: the update engine. One non-visual component with stored settings, optional event
// callbacks and a small state that one run hands to the restart handoff. Everything runs on the
// thread that calls DoUpdate; the engine never includes the GUI toolkit.
//
// The operations are implemented in separate files of this folder:
//   model.cpp     construction, DoStatus
//   prefixes.cpp  ConvertPrefixes, GetPrefixPath, ExtractURLFileName and the path helpers
//   control.*     the reader of the update control file
//   versions.cpp  ParseVersionString, GetFileVersion, IsNewerVersion, the remembered values
//   transfer.cpp  connection, transfers, Internet errors, expansion of compressed downloads
//   run.*         DoUpdate and the steps of a run (TUpdateRun, run_files.cpp: the file loop)
//   restart.cpp   RestartApplication, ExtractUpdater
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "netupdate/environment.h"
#include "trust/digest.h"

namespace zen {

class ISystemDirs;

enum TNetUpdateType : uint8_t { ftpUpdate = 0, httpUpdate = 1, fileUpdate = 2 };

enum TNetUpdateConnect : uint8_t {
  nucNoConnect = 0,
  nucConnectPrompt = 1,
  nucConnectSilent = 2,
  nucConnectPromptHangup = 3,
  nucConnectSilentHangup = 4,
};

enum TNetUpdateUpdate : uint8_t { nuuPromptOnce = 0, nuuPromptAll = 1, nuuSilent = 2 };

// Status codes of OnStatus reports.
enum TStatusCode : int32_t {
  scInternetError = 1,
  scFileNotAvailable = 2,
  scProgress = 3,
  scNoUpdate = 4,
  scUpdateDue = 5,
  scHttpStatus = 6,
  scHtmlDialog = 7,
  scCabinetError = 8,
  scSettingMissing = 9,
};

// Where the engine remembers the redirection address and the date of the last date-based
// update (the per-user store, under Key and its subkey Section).
struct TLastURLEntry {
  bool Save = false;
  std::string Key = "test";
  std::string Section;
};

class TNetUpdate;

// Events. Sender is always the component itself.
using TNetUpdateFileProgress =
    std::function<void(TNetUpdate& sender, const std::string& filename, int32_t pos, int32_t size)>;
using TNetUpdateProgress = std::function<void(TNetUpdate& sender, const std::string& action)>;
using TNetUpdateStatus = std::function<void(TNetUpdate& sender, const std::string& statusstr,
                                            int32_t statuscode, int32_t errcode)>;
using TNetUpdateThreadDone = std::function<void(TNetUpdate& sender)>;
using TNetUpdateRestart = std::function<void(TNetUpdate& sender, bool& allow)>;
using TNetUpdateCustomValidate = std::function<void(TNetUpdate& sender, const std::string& msg,
                                                    const std::string& param, bool& allow)>;
using TNetUpdateCustomProcess =
    std::function<void(TNetUpdate& sender, const std::string& msg, const std::string& param)>;
using TNetUpdateFileList = std::function<void(TNetUpdate& sender, std::vector<std::string>& list)>;
using TNetUpdateConvertPrefix = std::function<void(TNetUpdate& sender, std::string& path)>;

// A version as two 32-bit words laid out like a version resource's file version; a word of -1
// marks a text that did not parse, and a file without version information is (-1, -1).
struct TVersionPair {
  int32_t MS = -1;
  int32_t LS = -1;
  bool operator==(const TVersionPair&) const = default;
};

// The connection state of one run (access handle, connection handle, dialled mark). Defined in
// netupdate/connection.h; it lives for one DoUpdate only.
struct TRunConnection;

enum TOpenOutcome { ooOpen, ooEnded, ooFailed };

// A bound on the size of one download: a transfer that would go beyond MaxBytes is stopped
// there and leaves no file; DownloadFile then sets Exceeded and returns false.
struct TSizeLimit {
  uint64_t MaxBytes = 0;
  bool Exceeded = false;
};

// What one download must be (a file entry's sha256= and size=), checked while the data arrives
// and before the file replaces an earlier one: a transfer that goes beyond Size is stopped at
// its first byte beyond it, and one that ends shorter or with another digest is not taken.
// DownloadFile then sets Mismatch and returns false, with the earlier file whole.
struct TDownloadCheck {
  std::optional<TSha256Digest> Sha256;
  std::optional<uint64_t> Size;
  bool Mismatch = false;
};

class TNetUpdate {
 public:
  explicit TNetUpdate(const TPlatform& platform);
  virtual ~TNetUpdate();
  TNetUpdate(const TNetUpdate&) = delete;
  TNetUpdate& operator=(const TNetUpdate&) = delete;

  // Settings, in their published order. Plain values: reading or assigning has no side effect.
  std::string FTPDirectory;
  bool FTPPassive = false;
  bool ExtractCAB = false;
  std::string Host;
  std::string Password;
  int32_t Port = 21;
  std::string Proxy;
  std::string ProxyUserID;
  std::string ProxyPassword;
  TNetUpdateType UpdateType = ftpUpdate;
  TNetUpdateConnect UpdateConnect = nucNoConnect;
  TNetUpdateUpdate UpdateUpdate = nuuPromptOnce;
  std::string URL;
  std::string DateFormat = "dd/mm/yyyy";
  std::string UserID;
  TLastURLEntry LastURLEntry;
  // The publisher's public keys the control file must be signed with: each the base64 line of a
  // minisign ".pub" file; at most two (a publisher rolling to a new key). Empty: nothing is
  // verified. With a key set, every [fileN] must carry sha256=. A key that does not parse, or a
  // third key, refuses every control file (see README.md, signed control files).
  std::vector<std::string> PublicKeys;

  // Events, in their published order. Unassigned (empty) by default.
  TNetUpdateFileProgress OnFileProgress;
  TNetUpdateProgress OnProgress;  // never raised
  TNetUpdateStatus OnStatus;
  TNetUpdateThreadDone OnThreadUpdateDone;  // never raised
  TNetUpdateRestart OnAppRestart;
  TNetUpdateCustomValidate OnCustomValidate;
  TNetUpdateCustomProcess OnCustomProcess;
  TNetUpdateFileList OnGetFileList;
  TNetUpdateConvertPrefix OnConvertPrefix;

  // State that a run sets from the control file's [application] section and that outlives it.
  bool AppUpdate = false;
  std::string AppName;
  std::string AppComps;

  // One complete update run.
  void DoUpdate();

  // Raises OnStatus when it is assigned.
  void DoStatus(const std::string& statusstr, int32_t statuscode, int32_t errcode);

  // Prefixes and names.
  std::string ConvertPrefixes(const std::string& text);
  // ConvertPrefixes for a command line that a program is started with: each inserted value,
  // with the rest of the argument it stands in, is given in the system's own path form
  // (DisplayPath); the other text stays as written. See README.md for the rule.
  std::string ConvertCommandPrefixes(const std::string& text);
  virtual void GetPrefixPath(const std::string& name, std::string& value);
  std::string ExtractURLFileName(const std::string& url) const;

  // Versions and remembered values.
  bool IsNewerVersion(const std::string& newVersion, const std::string& localFile) const;
  std::string GetLastURL();
  void SetLastURL(const std::string& address);
  int32_t GetLastDate();  // a date value of formats/dates.h
  void SetLastDate(int32_t date);

  // Restart handoff.
  // Writes the self-updater and starts it, then asks the host to end; throws EPlatformError and
  // leaves the host running when it cannot be written or started.
  void RestartApplication();

  const TPlatform& Platform() const { return platform_; }
  // The platform's file service; throws EPlatformError (ecInternal) when the front end gave
  // none, rather than letting a run touch the disk some other way.
  IFileSystem& Files() const;

 private:
  // The inner steps of a run, reached by the engine's own files through TEngineAccess
  // (engine_access.h).
  friend class TEngineAccess;

  // Connection and transfers.
  bool IsInternetConnected();
  TOpenOutcome OpenInternetConnection(TRunConnection& conn);
  void CloseInternetConnection(TRunConnection& conn, bool handlesOpen);
  // Fetches url into targetDir (its file name kept), replacing an earlier file only with a
  // whole new one. With a limit, a file larger than limit->MaxBytes is not taken; with a check,
  // only a file of that size and digest is taken (before it is expanded). A resumable network
  // download survives broken transfers: what arrived stays as the target's part (resume.h) and
  // is taken up again, in this run after a pause and by a later run.
  bool DownloadFile(TRunConnection& conn, const std::string& url, const std::string& targetDir,
                    bool compressed, TSizeLimit* limit = nullptr, TDownloadCheck* check = nullptr,
                    bool resumable = false);
  void ReportInternetError();

  // Writes the self-updater where it can be started; returns its path (engine form).
  std::string ExtractUpdater();

  TPlatform platform_;
};

// Path helpers (free functions, no state).
std::string AddBackslash(const std::string& directory);
std::string NormalizeDirectory(const std::string& directory);
// The temporary directory, ending with a backslash. Throws EPlatformError when the platform
// refuses it (platform/dirs.h: a private directory that is not ours).
std::string GetTempDirectory(const ISystemDirs& dirs);

// Version helpers.
TVersionPair ParseVersionString(const std::string& text);
TVersionPair GetFileVersion(const std::string& path);

// Shows the page at url (a web address or a local file path) in the host's modal page viewer
// and returns when it is closed. A host without a viewer shows nothing and nothing is reported.
// Throws EPlatformError (ecHtml) when the viewer refuses the page.
void ShowHTMLDlg(IHost& host, const std::string& url);

}  // namespace zen
