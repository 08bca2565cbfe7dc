// TUpdateRun: the steps of one update run between the opened connection and the closing, one
// member function per step in the order the run takes them, and TControlFetch, its fetch of the
// control file, which the check of an installation shares (verify.cpp). Private to the engine;
// the owner drives a run through TNetUpdate::DoUpdate.
//
// Each step reads the control-file keys it uses at the moment it needs them, because every
// prefix conversion raises OnConvertPrefix and the owner may observe the order.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "netupdate/control.h"
#include "netupdate/netupdate.h"

namespace zen {

struct TRunConnection;

// The reports of a file that is not taken, followed by its url.
inline constexpr const char* kChecksumMismatch = "Downloaded file does not match its checksum : ";
inline constexpr const char* kCannotDownload = "Cannot download update file ";

// The start address of a run: the remembered redirection, else the URL setting, with its
// prefixes converted.
std::string RunStartAddress(TNetUpdate& nu);

// The local copy of the control file, deleted however the run ends (nothing due, declined,
// validated away, an error) unless it is the publisher's own file: a file-mode address in the
// temporary directory itself names the copy's place, and the copy is then that file.
class TLocalControlCopy {
 public:
  TLocalControlCopy(IFileSystem& files, std::string local, std::string source)
      : files_(files), local_(std::move(local)), source_(std::move(source)) {}
  ~TLocalControlCopy() { Delete(); }
  TLocalControlCopy(const TLocalControlCopy&) = delete;
  TLocalControlCopy& operator=(const TLocalControlCopy&) = delete;

  void Delete() noexcept;

 private:
  IFileSystem& files_;
  std::string local_;
  std::string source_;  // the fetched file's own path in a file-mode run, else empty
  bool done_ = false;
};

// Removes a file; never a directory (an address that ends in a slash names no file, and the
// local name is then the temporary directory itself). Failures are of no interest to the run.
void DeleteLocalFile(IFileSystem& files, const std::string& path);

// The control file at a start address, fetched into the temporary directory as a run fetches
// it and, with PublicKeys set, accepted only with a valid signature (run_signature.cpp). The
// local copy goes with the object. Used by the run and by the installation check (verify.cpp).
class TControlFetch {
 public:
  TControlFetch(TNetUpdate& nu, TRunConnection& conn, std::string startAddress)
      : nu_(nu), conn_(conn), startAddress_(std::move(startAddress)) {}
  TControlFetch(const TControlFetch&) = delete;
  TControlFetch& operator=(const TControlFetch&) = delete;

  // Fetches and reads the file; false, reported, when there is none to read (not found, too
  // large, its signature refused). Reports "Update control file found" on success. An accepted
  // signature's time is stored, so that an older signed file is refused later.
  bool Fetch();
  // The file read; only after a successful Fetch.
  const TControlFile& Control() const { return *control_; }
  void DeleteCopy() { localCopy_->Delete(); }

 private:
  // With PublicKeys set, the control file's signature; false (reported) refuses the file. On
  // acceptance, controlText holds the verified bytes of the file.
  bool AcceptSignature(const std::string& localControlFile, std::string& controlText);

  TNetUpdate& nu_;
  TRunConnection& conn_;
  const std::string startAddress_;
  std::string tempDir_;
  std::optional<TLocalControlCopy> localCopy_;
  std::optional<TControlFile> control_;
};

class TUpdateRun {
 public:
  TUpdateRun(TNetUpdate& nu, TRunConnection& conn, std::string startAddress);
  TUpdateRun(const TUpdateRun&) = delete;
  TUpdateRun& operator=(const TUpdateRun&) = delete;

  // Takes every step. Returns true when the run goes to closing, false when it goes straight
  // to the restart test (a file-mode run that processed its control file to the end).
  bool Process();

 private:
  // The steps, in order. A step that returns false ends the run (it goes to closing).
  bool FetchControlFile();
  bool DateTest();
  bool VersionTest();
  bool Validation();
  void CustomProcess();
  void ApplicationSection();
  void Message();
  void HtmlDialog();
  void RunBefore();
  bool Query();
  void Redirection();
  void WebPage();
  void FileUpdates();  // run_files.cpp: the file list and the file loop
  void RememberDateIfCarriedOut();
  void RunAfter();
  bool End();

  // The file loop (run_files.cpp).
  int32_t StrictCount() const;
  std::vector<std::string> FileList(int32_t lastEntry);
  bool FileEntry(int32_t n, int32_t count, const std::vector<std::string>& list);
  bool MayDownload(const std::string& url);  // false: skip this entry; stop_ set: end the loop
  bool Verifiable(const TFileChecksum& checksum) const;
  // A file not in place: reported, AppUpdate cleared, the date not remembered.
  void FileFailed(const std::string& report);
  void FetchFile(const std::string& url, const std::string& targetDir, bool compressed,
                 const TFileChecksum& checksum);
  void ExtractDownloadedCabinet(const std::string& targetDir, const std::string& fileName);

  // A due date-based update is remembered only once the run has carried it out (or it was
  // declined), so a run whose files failed is offered again.
  void RememberDate();

  TNetUpdate& nu_;
  TRunConnection& conn_;
  TControlFetch fetch_;
  const TControlFile* control_ = nullptr;  // fetch_'s file, once fetched

  std::string dateText_;
  int32_t dateValue_ = 0;
  bool dateDue_ = false;

  TNetUpdateUpdate mode_ = nuuPromptOnce;  // the prompting mode, silent after a first yes
  bool stop_ = false;                      // the loop ends (the single question was declined)
  bool fileFailed_ = false;
  // What the file loop saw, for the removal of parts that no entry names any more (resume.h):
  // the address of every entry, the target directory of every entry looked at.
  std::set<std::string> partAddresses_;
  std::set<std::string> partDirs_;
};

}  // namespace zen
