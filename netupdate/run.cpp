// DoUpdate: one complete update run, the steps of TUpdateRun up to the file list, and
// ShowHTMLDlg.
//
// The run is a straight sequence of steps with three exits: it ends at once (nothing opened),
// it goes to closing (close the Internet access, then the restart test), or, for a file-mode run
// that processed its control file to the end, it goes straight to the restart test.
#include "netupdate/run.h"

#include <exception>
#include <string>
#include <utility>

#include "formats/error.h"
#include "formats/intconv.h"
#include "netupdate/connection.h"
#include "netupdate/engine_access.h"
#include "netupdate/environment.h"
#include "netupdate/host.h"
#include "platform/dates.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/shell.h"

namespace zen {

void DeleteLocalFile(IFileSystem& files, const std::string& path) {
  const std::string native = NativePath(path);
  if (native.empty()) return;
  if (files.IsDirectory(native)) return;
  (void)files.Remove(native);
}

void TLocalControlCopy::Delete() noexcept {
  if (done_) return;
  done_ = true;
  try {
    if (!source_.empty() && files_.IsSameFile(NativePath(local_), NativePath(source_))) return;
    DeleteLocalFile(files_, local_);
  } catch (...) {
    // Out of memory while building a path: the copy stays, the run's own outcome matters.
  }
}

void ShowHTMLDlg(IHost& host, const std::string& url) {
  // A host without a page viewer shows nothing and the run goes on, as on a system without the
  // HTML library. A viewer that refuses the page throws, and the error leaves the run.
  (void)host.ShowHTMLDialog(url);
}

TUpdateRun::TUpdateRun(TNetUpdate& nu, TRunConnection& conn, std::string startAddress)
    : nu_(nu),
      conn_(conn),
      fetch_(nu, conn, std::move(startAddress)),
      dateValue_(kDefaultDate1980),
      mode_(nu.UpdateUpdate) {}

bool TUpdateRun::Process() {
  if (!FetchControlFile()) return true;
  if (!DateTest() || !VersionTest() || !Validation()) return true;
  CustomProcess();
  ApplicationSection();
  Message();
  HtmlDialog();
  RunBefore();
  if (!Query()) return true;
  Redirection();
  WebPage();
  FileUpdates();
  RememberDateIfCarriedOut();
  RunAfter();
  return End();
}

// Nothing beyond the INI reader's limit would be read, so a longer file is stopped there and
// not taken at all. With PublicKeys set, the signature is checked before anything is read.
bool TControlFetch::Fetch() {
  tempDir_ = GetTempDirectory(*nu_.Platform().Dirs);
  TSizeLimit controlLimit{kIniMaxFileSize};
  if (!TEngineAccess::DownloadFile(nu_, conn_, startAddress_, tempDir_, false, &controlLimit)) {
    nu_.DoStatus(
        controlLimit.Exceeded ? "Update control file too large" : "Update control file not found",
        scFileNotAvailable, 0);
    return false;
  }
  const std::string localControlFile = tempDir_ + nu_.ExtractURLFileName(startAddress_);
  localCopy_.emplace(nu_.Files(), localControlFile,
                     nu_.UpdateType == fileUpdate ? startAddress_ : std::string());
  // A refused file ends the run as one not found: nothing of it is read, its copy goes. An
  // accepted one is read from the very bytes that were verified.
  std::string verified;
  if (!nu_.PublicKeys.empty() && !AcceptSignature(localControlFile, verified)) {
    localCopy_->Delete();
    return false;
  }
  nu_.DoStatus("Update control file found", scProgress, 0);
  if (nu_.PublicKeys.empty()) {
    control_.emplace(nu_.Files(), NativePath(localControlFile));
  } else {
    control_ = TControlFile::FromText(verified);
  }
  return true;
}

bool TUpdateRun::FetchControlFile() {
  if (!fetch_.Fetch()) return false;
  control_ = &fetch_.Control();
  return true;
}

// A date that does not convert leaves the date settings as they were and counts as no date;
// the test then compares the remembered date with 1 January 1980.
bool TUpdateRun::DateTest() {
  dateText_ = control_->Date(keys::kUpdateDate);
  if (dateText_.empty()) return true;
  nu_.DoStatus("Date based update found", scProgress, 0);
  TDateSettings& dates = *nu_.Platform().Dates;
  const TDateSettings remembered = dates;
  dates.ShortDateFormat = nu_.DateFormat;
  if (!TryStrToDate(dateText_, dates, dateValue_)) {
    dateText_.clear();
    dateValue_ = kDefaultDate1980;
    dates = remembered;
  }
  if (nu_.GetLastDate() >= dateValue_) {
    nu_.DoStatus("No new version found", scNoUpdate, 0);
    return false;
  }
  dateDue_ = true;
  nu_.DoStatus("New version found : " + DateToStr(dateValue_, dates), scUpdateDue, 0);
  return true;
}

// Taken when the control file gives no date (or one that did not convert).
bool TUpdateRun::VersionTest() {
  if (!dateText_.empty()) return true;
  const std::string newVersion = control_->Version(keys::kUpdateNewVersion);
  const std::string localVersion = control_->Path(nu_, keys::kUpdateLocalVersion);
  if (!newVersion.empty() && !localVersion.empty())
    nu_.DoStatus("Version based update found", scProgress, 0);
  if (!nu_.IsNewerVersion(newVersion, localVersion)) {
    nu_.DoStatus("No new version found", scNoUpdate, 0);
    return false;
  }
  nu_.DoStatus("New version found : " + newVersion, scUpdateDue, 0);
  return true;
}

// Validation by the owner; a refusal counts as a declined update.
bool TUpdateRun::Validation() {
  if (!nu_.OnCustomValidate) return true;
  const std::string msg = control_->Text(keys::kValidateMsg);
  const std::string param = control_->Text(keys::kValidateParam);
  bool allow = true;
  nu_.OnCustomValidate(nu_, msg, param, allow);
  if (allow) return true;
  RememberDate();
  return false;
}

void TUpdateRun::CustomProcess() {
  if (!nu_.OnCustomProcess) return;
  const std::string msg = control_->Text(keys::kProcessMsg);
  const std::string param = control_->Text(keys::kProcessParam);
  nu_.OnCustomProcess(nu_, msg, param);
}

void TUpdateRun::ApplicationSection() {
  nu_.AppUpdate = control_->Integer(keys::kAppUpdate) == 1;
  nu_.AppName = control_->Path(nu_, keys::kAppName);
  if (nu_.AppName.empty()) nu_.AppUpdate = false;
  nu_.AppComps = control_->Path(nu_, keys::kAppComps);
}

void TUpdateRun::Message() {
  const std::string msg = control_->Text(keys::kMsg);
  if (msg.empty()) return;
  nu_.DoStatus("Found message instruction in control file", scProgress, 0);
  (void)nu_.Platform().Host->MessageDlg(msg, mtInformation, mbOK, 0);
}

void TUpdateRun::HtmlDialog() {
  const std::string htmlDlg = control_->Path(nu_, keys::kHtmlDlg);
  if (htmlDlg.empty()) return;
  nu_.DoStatus("Found HTML dialog instruction in control file", scHtmlDialog, 0);
  ShowHTMLDlg(*nu_.Platform().Host, htmlDlg);
}

// Not waited for, its result not looked at.
void TUpdateRun::RunBefore() {
  const std::string runBefore = nu_.ConvertCommandPrefixes(control_->Text(keys::kRunBefore));
  if (!runBefore.empty()) (void)nu_.Platform().Shell->WinExec(runBefore, SW_SHOWNORMAL);
}

// Only No ends the run; closing the box does not.
bool TUpdateRun::Query() {
  const std::string query = control_->Text(keys::kQuery);
  if (query.empty()) return true;
  nu_.DoStatus("Found query instruction in control file", scProgress, 0);
  if (nu_.Platform().Host->MessageDlg(query, mtInformation, mbYes + mbNo, 0) != mrNo) return true;
  nu_.AppUpdate = false;
  RememberDate();
  return false;
}

// Remembered unconverted, for later runs.
void TUpdateRun::Redirection() {
  const std::string updateURL = control_->Text(keys::kUpdateURL);
  if (updateURL.empty()) return;
  nu_.DoStatus("Found URL redirection instruction in control file", scProgress, 0);
  nu_.SetLastURL(updateURL);
}

void TUpdateRun::WebPage() {
  const bool askURL = control_->Boolean(keys::kAskURL);
  const std::string showURL = control_->Path(nu_, keys::kShowURL);
  if (showURL.empty()) return;
  if (askURL && nu_.Platform().Host->MessageDlg("Would you like to go to the webpage?",
                                                mtInformation, mbYes + mbNo, 0) != mrYes)
    return;
  nu_.DoStatus("Found URL show instruction in control file", scProgress, 0);
  (void)nu_.Platform().Shell->ShellOpen(showURL);
}

void TUpdateRun::RememberDateIfCarriedOut() {
  if (!fileFailed_ && !conn_.ExpansionFailed) RememberDate();
}

// Not waited for, its result not looked at.
void TUpdateRun::RunAfter() {
  const std::string runAfter = nu_.ConvertCommandPrefixes(control_->Text(keys::kRunAfter));
  if (!runAfter.empty()) (void)nu_.Platform().Shell->WinExec(runAfter, SW_SHOWNORMAL);
}

// The local control file has served. A file-mode run has nothing to close.
bool TUpdateRun::End() {
  fetch_.DeleteCopy();
  nu_.DoStatus("Finished processing update control file", scProgress, 0);
  return nu_.UpdateType != fileUpdate;
}

void TUpdateRun::RememberDate() {
  if (dateDue_) nu_.SetLastDate(dateValue_);
}

std::string RunStartAddress(TNetUpdate& nu) {
  std::string startAddress = nu.GetLastURL();
  if (startAddress.empty()) startAddress = nu.URL;
  return nu.ConvertPrefixes(startAddress);
}

void TNetUpdate::DoUpdate() {
  std::string startAddress = RunStartAddress(*this);

  // Settings and connection.
  TRunConnection conn;
  const TOpenOutcome outcome = OpenInternetConnection(conn);
  if (outcome == ooEnded) return;

  bool toClosing = true;
  if (outcome == ooOpen) {
    try {
      toClosing = TUpdateRun(*this, conn, std::move(startAddress)).Process();
    } catch (...) {
      // An error leaves the run here. The handles of the run are closed and a dialled connection
      // is hung up first, so nothing outlives the run; the error itself is what the caller sees.
      if (UpdateType != fileUpdate) {
        try {
          CloseInternetConnection(conn, true);
        } catch (...) {
          // The original error matters more than one raised while cleaning up.
        }
      }
      throw;
    }
  }

  if (toClosing) CloseInternetConnection(conn, outcome == ooOpen);

  // Restart test.
  if (AppUpdate) RestartApplication();
}

}  // namespace zen
