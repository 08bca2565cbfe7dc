// DoUpdate: one complete update run, and ShowHTMLDlg.
//
// The run is a straight sequence of steps with three exits: it ends at once (nothing opened),
// it goes to closing (close the Internet access, then the restart test), or, for a file-mode run
// that processed its control file to the end, it goes straight to the restart test. The steps
// read the control file key by key at the moment they need a value, because every prefix
// conversion raises OnConvertPrefix and the owner may observe the order.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cabfdi/cabfdi.h"
#include "formats/error.h"
#include "formats/intconv.h"
#include "netupdate/connection.h"
#include "netupdate/netupdate.h"
#include "platform/dates.h"
#include "platform/dirs.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/ini.h"
#include "platform/shell.h"

namespace zen {

namespace {

bool EndsWithCab(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext == ".CAB";
}

// Removes a file; never a directory (an address that ends in a slash names no file, and the
// local name is then the temporary directory itself). Failures are of no interest to the run.
void DeleteLocalFile(const std::string& path) {
  const std::string native = NativePath(path);
  if (native.empty()) return;
  if (IsDirectory(native)) return;
  (void)RemoveFile(native);
}

// The local copy of the control file, deleted however the run ends (nothing due, declined,
// validated away, an error) unless it is the publisher's own file: a file-mode address in the
// temporary directory itself names the copy's place, and the copy is then that file.
class TLocalControlCopy {
 public:
  TLocalControlCopy(std::string local, std::string source)
      : local_(std::move(local)), source_(std::move(source)) {}
  ~TLocalControlCopy() { Delete(); }
  TLocalControlCopy(const TLocalControlCopy&) = delete;
  TLocalControlCopy& operator=(const TLocalControlCopy&) = delete;

  void Delete() noexcept {
    if (done_) return;
    done_ = true;
    try {
      if (!source_.empty() && IsSameFile(NativePath(local_), NativePath(source_))) return;
      DeleteLocalFile(local_);
    } catch (...) {
      // Out of memory while building a path: the copy stays, the run's own outcome matters.
    }
  }

 private:
  std::string local_;
  std::string source_;  // the fetched file's own path in a file-mode run, else empty
  bool done_ = false;
};

// The [files] count, converted strictly: text that is not an integer leaves the run.
int32_t ConvertCount(const std::string& countText) {
  try {
    return StrToInt(countText);
  } catch (const EPlatformError& e) {
    throw EPlatformError(ecConvert, std::string("Update control file, [files] count: ") + e.what());
  }
}

// The highest N for which the control file has a [fileN] section (N in decimal, no leading
// zeros). Entries above it have no url and would be skipped, so the file loops stop there: a
// count of two thousand million costs nothing and allocates nothing.
int32_t HighestFileSection(const TIniFile& ini) {
  int32_t highest = 0;
  for (const auto& section : ini.Sections()) {
    const std::string& name = section.Name;
    if (name.size() < 5 || name.size() > 14) continue;
    if (std::tolower(static_cast<unsigned char>(name[0])) != 'f' ||
        std::tolower(static_cast<unsigned char>(name[1])) != 'i' ||
        std::tolower(static_cast<unsigned char>(name[2])) != 'l' ||
        std::tolower(static_cast<unsigned char>(name[3])) != 'e')
      continue;
    const std::string digits = name.substr(4);
    if (digits[0] < '1' || digits[0] > '9') continue;
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    const long long n = std::stoll(digits);
    if (n > highest && n <= INT32_MAX) highest = static_cast<int32_t>(n);
  }
  return highest;
}

}  // namespace

void ShowHTMLDlg(IHost& host, const std::string& url) {
  // A host without a page viewer shows nothing and the run goes on, as on a system without the
  // HTML library. A viewer that refuses the page throws, and the error leaves the run.
  (void)host.ShowHTMLDialog(url);
}

namespace {

// Everything between the opened connection and the end of the run: fetch and read the control
// file, test, act, download. Returns true when the run goes to closing, false when it goes
// straight to the restart test (a file-mode run that processed its control file to the end).
bool ProcessControlFile(TNetUpdate& nu, TRunConnection& conn, const std::string& startAddress) {
  const TPlatform& platform = nu.Platform();
  const std::string tempDir = GetTempDirectory(*platform.Dirs);

  // Fetch the control file. Nothing beyond the INI reader's limit would be read, so a longer
  // file is stopped there and not taken at all.
  TSizeLimit controlLimit{kIniMaxFileSize};
  if (!nu.DownloadFile(conn, startAddress, tempDir, false, &controlLimit)) {
    nu.DoStatus(
        controlLimit.Exceeded ? "Update control file too large" : "Update control file not found",
        scFileNotAvailable, 0);
    return true;
  }

  // Open the local copy.
  nu.DoStatus("Update control file found", scProgress, 0);
  const std::string localControlFile = tempDir + nu.ExtractURLFileName(startAddress);
  TLocalControlCopy localCopy(localControlFile,
                              nu.UpdateType == fileUpdate ? startAddress : std::string());
  const TIniFile ini = ReadIniFile(NativePath(localControlFile));

  // Date text. A due date-based update is remembered only once the run has carried it out (or
  // it was declined), so a run whose files failed is offered again.
  int32_t dateValue = kDefaultDate1980;
  std::string dateText = ini.ReadString("update", "date", "");
  bool dateDue = false;
  auto rememberDate = [&] {
    if (dateDue) nu.SetLastDate(dateValue);
  };

  // Date-based test.
  if (!dateText.empty()) {
    nu.DoStatus("Date based update found", scProgress, 0);
    TDateSettings& dates = *platform.Dates;
    const TDateSettings remembered = dates;
    dates.ShortDateFormat = nu.DateFormat;
    if (!TryStrToDate(dateText, dates, dateValue)) {
      dateText.clear();
      dateValue = kDefaultDate1980;
      dates = remembered;
    }
    if (nu.GetLastDate() >= dateValue) {
      nu.DoStatus("No new version found", scNoUpdate, 0);
      return true;
    }
    dateDue = true;
    nu.DoStatus("New version found : " + DateToStr(dateValue, dates), scUpdateDue, 0);
  }

  // Version-based test.
  if (dateText.empty()) {
    const std::string newVersion = ini.ReadString("update", "newversion", "");
    const std::string localVersion =
        nu.ConvertPrefixes(ini.ReadString("update", "localversion", ""));
    if (!newVersion.empty() && !localVersion.empty())
      nu.DoStatus("Version based update found", scProgress, 0);
    if (!nu.IsNewerVersion(newVersion, localVersion)) {
      nu.DoStatus("No new version found", scNoUpdate, 0);
      return true;
    }
    nu.DoStatus("New version found : " + newVersion, scUpdateDue, 0);
  }

  // Validation by the owner.
  if (nu.OnCustomValidate) {
    const std::string msg = ini.ReadString("custom", "validatemsg", "");
    const std::string param = ini.ReadString("custom", "validateparam", "");
    bool allow = true;
    nu.OnCustomValidate(nu, msg, param, allow);
    if (!allow) {
      rememberDate();
      return true;
    }
  }

  // The owner's own processing.
  if (nu.OnCustomProcess) {
    const std::string msg = ini.ReadString("custom", "processmsg", "");
    const std::string param = ini.ReadString("custom", "processparam", "");
    nu.OnCustomProcess(nu, msg, param);
  }

  // Application update.
  nu.AppUpdate = ini.ReadInteger("application", "appupdate", 0) == 1;
  nu.AppName = nu.ConvertPrefixes(ini.ReadString("application", "appname", ""));
  if (nu.AppName.empty()) nu.AppUpdate = false;
  nu.AppComps = nu.ConvertPrefixes(ini.ReadString("application", "appcomps", ""));

  IHost& host = *platform.Host;

  // Message.
  const std::string msg = ini.ReadString("action", "msg", "");
  if (!msg.empty()) {
    nu.DoStatus("Found message instruction in control file", scProgress, 0);
    (void)host.MessageDlg(msg, mtInformation, mbOK, 0);
  }

  // HTML dialog.
  const std::string htmlDlg = nu.ConvertPrefixes(ini.ReadString("action", "htmldlg", ""));
  if (!htmlDlg.empty()) {
    nu.DoStatus("Found HTML dialog instruction in control file", scHtmlDialog, 0);
    ShowHTMLDlg(host, htmlDlg);
  }

  // Program before; not waited for, its result not looked at.
  const std::string runBefore =
      nu.ConvertCommandPrefixes(ini.ReadString("action", "runbefore", ""));
  if (!runBefore.empty()) (void)platform.Shell->WinExec(runBefore, SW_SHOWNORMAL);

  // Query: only No ends the run; closing the box does not.
  const std::string query = ini.ReadString("action", "query", "");
  if (!query.empty()) {
    nu.DoStatus("Found query instruction in control file", scProgress, 0);
    if (host.MessageDlg(query, mtInformation, mbYes + mbNo, 0) == mrNo) {
      nu.AppUpdate = false;
      rememberDate();
      return true;
    }
  }

  // Redirection for later runs, remembered unconverted.
  const std::string updateURL = ini.ReadString("action", "updateURL", "");
  if (!updateURL.empty()) {
    nu.DoStatus("Found URL redirection instruction in control file", scProgress, 0);
    nu.SetLastURL(updateURL);
  }

  // Web page.
  const bool askURL = ini.ReadBool("action", "AskURL", true);
  const std::string showURL = nu.ConvertPrefixes(ini.ReadString("action", "showURL", ""));
  if (!showURL.empty()) {
    bool open = true;
    if (askURL)
      open = host.MessageDlg("Would you like to go to the webpage?", mtInformation, mbYes + mbNo,
                             0) == mrYes;
    if (open) {
      nu.DoStatus("Found URL show instruction in control file", scProgress, 0);
      (void)platform.Shell->ShellOpen(showURL);
    }
  }

  // File updates.
  TNetUpdateUpdate mode = nu.UpdateUpdate;
  bool fileFailed = false;
  const std::string countText = ini.ReadString("files", "count", "");
  if (!countText.empty()) {
    const int32_t lastSection = HighestFileSection(ini);
    std::vector<std::string> list;
    if (nu.OnGetFileList) {
      const int32_t n = std::min(ConvertCount(countText), lastSection);
      for (int32_t i = 1; i <= n; ++i)
        list.push_back(ini.ReadString("file" + std::to_string(i), "descr", ""));
      nu.OnGetFileList(nu, list);
    }

    nu.DoStatus("Found file update instruction in control file", scProgress, 0);

    const int32_t count = ConvertCount(countText);
    const int32_t n = std::min(count, lastSection);
    for (int32_t i = 1; i <= n; ++i) {
      const std::string section = "file" + std::to_string(i);
      const std::string url = nu.ConvertPrefixes(ini.ReadString(section, "url", ""));
      std::string mark = "ok";
      if (nu.OnGetFileList) {
        if (static_cast<std::size_t>(i) > list.size())
          throw EPlatformError(
              ecInternal, "The file list handler left " + std::to_string(list.size()) +
                              " entries for a control file that lists " + std::to_string(count) +
                              " files; it must keep one entry per file");
        mark = list[static_cast<std::size_t>(i) - 1];
      }
      if (url.empty() || mark.empty()) continue;

      const std::string newVersion = ini.ReadString(section, "newversion", "");
      const std::string localVersion =
          nu.ConvertPrefixes(ini.ReadString(section, "localversion", ""));
      const std::string targetDir =
          AddBackslash(nu.ConvertPrefixes(ini.ReadString(section, "targetdir", "")));
      const bool compressed = ini.ReadInteger(section, "compressed", 0) == 1;

      // The last level of the target directory is created whether or not the file is due; a
      // failure shows later, when the download cannot write its file.
      if (!targetDir.empty()) {
        const std::string native = NativePath(targetDir);
        if (!IsDirectory(native)) (void)CreateDirectoryLevel(native);
      }

      if (!nu.IsNewerVersion(newVersion, localVersion)) continue;

      nu.DoStatus("Download update for " + url, scProgress, 0);

      if (mode == nuuPromptAll) {
        if (host.MessageDlg("Download update file : " + nu.ExtractURLFileName(url), mtConfirmation,
                            mbYes + mbNo, 0) != mrYes)
          continue;
      } else if (mode == nuuPromptOnce) {
        if (host.MessageDlg("Download updates files ?", mtConfirmation, mbYes + mbNo, 0) != mrYes)
          break;
      }

      if (!nu.DownloadFile(conn, url, targetDir, compressed)) {
        nu.DoStatus("Cannot download update file " + url, scFileNotAvailable, 0);
        nu.AppUpdate = false;
        fileFailed = true;
      } else {
        const std::string fileName = nu.ExtractURLFileName(url);
        if (nu.ExtractCAB && EndsWithCab(fileName)) {
          const std::string cabinet = targetDir + fileName;
          if (ExtractCabinet(cabinet, targetDir) == -1) {
            nu.DoStatus("Error decompressing CAB file " + cabinet, scCabinetError, 0);
            fileFailed = true;
          } else {
            DeleteLocalFile(cabinet);
          }
        }
      }

      if (mode == nuuPromptOnce) mode = nuuSilent;
    }
  }

  if (!fileFailed && !conn.ExpansionFailed) rememberDate();

  // Program after.
  const std::string runAfter = nu.ConvertCommandPrefixes(ini.ReadString("action", "runafter", ""));
  if (!runAfter.empty()) (void)platform.Shell->WinExec(runAfter, SW_SHOWNORMAL);

  // The local control file has served.
  localCopy.Delete();

  nu.DoStatus("Finished processing update control file", scProgress, 0);

  // A file-mode run has nothing to close.
  return nu.UpdateType != fileUpdate;
}

}  // namespace

void TNetUpdate::DoUpdate() {
  // Start address: the remembered redirection, else the URL setting.
  std::string startAddress = GetLastURL();
  if (startAddress.empty()) startAddress = URL;
  startAddress = ConvertPrefixes(startAddress);

  // Settings and connection.
  TRunConnection conn;
  const TOpenOutcome outcome = OpenInternetConnection(conn);
  if (outcome == ooEnded) return;

  bool handlesOpen = outcome == ooOpen;
  bool toClosing = true;
  if (outcome == ooOpen) {
    try {
      toClosing = ProcessControlFile(*this, conn, startAddress);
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

  if (toClosing) CloseInternetConnection(conn, handlesOpen);

  // Restart test.
  if (AppUpdate) RestartApplication();
}

}  // namespace zen
