// The file updates of a run (TUpdateRun, run.h): the owner's file list, then one step per file
// entry, [file1] up to min(count, the highest [fileN] section present).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cabfdi/cabfdi.h"
#include "cabfdi/install.h"
#include "formats/error.h"
#include "netupdate/connection.h"
#include "netupdate/engine_access.h"
#include "netupdate/host.h"
#include "netupdate/resume.h"
#include "netupdate/run.h"
#include "platform/dirs.h"
#include "platform/files.h"

namespace zen {

namespace {

// The last level of the target directory is created whether or not the file is due; a failure
// shows later, when the download cannot write its file.
void MakeTargetDirectory(IFileSystem& files, const std::string& targetDir) {
  if (targetDir.empty()) return;
  const std::string native = NativePath(targetDir);
  if (!files.IsDirectory(native)) (void)files.CreateDirectoryLevel(native);
}

}  // namespace

// The count is converted where it is used: before the file list when the owner chooses files,
// after the "Found file update instruction" report otherwise.
void TUpdateRun::FileUpdates() {
  if (!control_->HasFileList()) return;
  const int32_t lastEntry = control_->HighestFileEntry();
  std::vector<std::string> list;
  if (nu_.OnGetFileList) list = FileList(lastEntry);

  nu_.DoStatus("Found file update instruction in control file", scProgress, 0);

  const int32_t count = StrictCount();
  const int32_t n = std::min(count, lastEntry);
  for (int32_t i = 1; i <= n; ++i) {
    if (!FileEntry(i, count, list)) return;
  }
  // Only a loop that saw every entry knows which parts no entry names any more.
  for (const std::string& dir : partDirs_) RemoveStaleParts(nu_.Files(), dir, partAddresses_);
}

// The [files] count; text that is not an integer leaves the run.
int32_t TUpdateRun::StrictCount() const {
  try {
    return control_->Count().value_or(0);
  } catch (const EPlatformError& e) {
    throw EPlatformError(ecConvert, "Update control file, [" +
                                        std::string(keys::kFilesCount.Section) + "] " +
                                        std::string(keys::kFilesCount.Key) + ": " + e.what());
  }
}

// The descriptions of the entries, for the owner to mark: an emptied mark skips its entry.
std::vector<std::string> TUpdateRun::FileList(int32_t lastEntry) {
  const int32_t n = std::min(StrictCount(), lastEntry);
  std::vector<std::string> list;
  for (int32_t i = 1; i <= n; ++i) list.push_back(control_->Text(keys::kFileDescr, i));
  nu_.OnGetFileList(nu_, list);
  return list;
}

// One file entry. Returns false when the file loop ends here.
bool TUpdateRun::FileEntry(int32_t n, int32_t count, const std::vector<std::string>& list) {
  const std::string url = control_->Path(nu_, keys::kFileUrl, n);
  std::string mark = "ok";
  if (nu_.OnGetFileList) {
    if (static_cast<std::size_t>(n) > list.size())
      throw EPlatformError(ecInternal, "The file list handler left " + std::to_string(list.size()) +
                                           " entries for a control file that lists " +
                                           std::to_string(count) +
                                           " files; it must keep one entry per file");
    mark = list[static_cast<std::size_t>(n) - 1];
  }
  if (!url.empty()) partAddresses_.insert(url);
  if (url.empty() || mark.empty()) return true;

  const std::string newVersion = control_->Version(keys::kFileNewVersion, n);
  const std::string localVersion = control_->Path(nu_, keys::kFileLocalVersion, n);
  const std::string targetDir = AddBackslash(control_->Path(nu_, keys::kFileTargetDir, n));
  const bool compressed = control_->Integer(keys::kFileCompressed, n) == 1;
  MakeTargetDirectory(nu_.Files(), targetDir);
  partDirs_.insert(targetDir);
  if (!nu_.IsNewerVersion(newVersion, localVersion)) {
    RemovePart(nu_.Files(), targetDir + nu_.ExtractURLFileName(url));  // up to date already
    return true;
  }

  nu_.DoStatus("Download update for " + url, scProgress, 0);
  const TFileChecksum checksum = control_->Checksum(n);
  if (!Verifiable(checksum)) {
    FileFailed(kChecksumMismatch + url);
    return true;
  }
  if (!MayDownload(url)) return !stop_;
  FetchFile(url, targetDir, compressed, checksum);
  if (mode_ == nuuPromptOnce) mode_ = nuuSilent;
  return true;
}

// The download questions: one per file (prompt all), or one for the whole loop (prompt once),
// whose No ends the loop.
bool TUpdateRun::MayDownload(const std::string& url) {
  IHost& host = *nu_.Platform().Host;
  if (mode_ == nuuPromptAll) {
    return host.MessageDlg("Download update file : " + nu_.ExtractURLFileName(url), mtConfirmation,
                           mbYes + mbNo, 0) == mrYes;
  }
  if (mode_ == nuuPromptOnce &&
      host.MessageDlg("Download updates files ?", mtConfirmation, mbYes + mbNo, 0) != mrYes) {
    stop_ = true;
    return false;
  }
  return true;
}

// With a public key set, the signature covers the file list only through the checksums: an
// entry without sha256 is not taken. An entry whose checksum keys do not parse asks for a check
// that cannot be made, with or without a key.
bool TUpdateRun::Verifiable(const TFileChecksum& checksum) const {
  if (checksum.Malformed) return false;
  return nu_.PublicKeys.empty() || checksum.Sha256.has_value();
}

void TUpdateRun::FileFailed(const std::string& report) {
  nu_.DoStatus(report, scFileNotAvailable, 0);
  nu_.AppUpdate = false;
  fileFailed_ = true;
}

void TUpdateRun::FetchFile(const std::string& url, const std::string& targetDir, bool compressed,
                           const TFileChecksum& checksum) {
  TDownloadCheck check{checksum.Sha256, checksum.Size};
  if (!TEngineAccess::DownloadFile(nu_, conn_, url, targetDir, compressed, nullptr, &check, true)) {
    FileFailed((check.Mismatch ? kChecksumMismatch : kCannotDownload) + url);
    return;
  }
  const std::string fileName = nu_.ExtractURLFileName(url);
  if (nu_.ExtractCAB && IsCabinetName(fileName)) ExtractDownloadedCabinet(targetDir, fileName);
}

// A cabinet that extracted is deleted; one that did not stays and counts as a failed file.
void TUpdateRun::ExtractDownloadedCabinet(const std::string& targetDir,
                                          const std::string& fileName) {
  const std::string cabinet = targetDir + fileName;
  if (ExtractCabinet(nu_.Files(), cabinet, targetDir) == -1) {
    nu_.DoStatus("Error decompressing CAB file " + cabinet, scCabinetError, 0);
    fileFailed_ = true;
  } else {
    DeleteLocalFile(nu_.Files(), cabinet);
  }
}

}  // namespace zen
