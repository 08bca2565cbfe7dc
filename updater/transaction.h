// The self-updater's installation as one transaction over all its components: either every
// file of every component is in place, or none is and every file is as it was.
//
//  1. Stage: each component is expanded (SZDD) or extracted (cabinet, into the current
//     directory) into temporary files beside its targets; no target is touched.
//  2. Commit: each target in turn is replaced by its staged file; the file it replaces is first
//     renamed to a backup beside it (".<name>.bak-<pid>-<n>", never swept as a stale temporary
//     file). A step that fails undoes the whole commit.
//  3. Finish removes the backups; Rollback restores every replaced file from its backup,
//     removes the new files that had no earlier file, the staged files not yet in place and the
//     directories a cabinet created.
//
// Every file and every step is written to the log.
#pragma once

#include <string>
#include <vector>

#include "cabfdi/cabfdi.h"

namespace zen {
class IFileSystem;
}

namespace zen::updater {

class TUpdateLog;

class TInstallTransaction {
 public:
  TInstallTransaction(IFileSystem& files, TUpdateLog& log) : files_(files), log_(log) {}
  // Whatever was neither finished nor rolled back is rolled back.
  ~TInstallTransaction();
  TInstallTransaction(const TInstallTransaction&) = delete;
  TInstallTransaction& operator=(const TInstallTransaction&) = delete;

  // Stages one component (an engine path: backslashes are separators): a cabinet (IsCabinetName)
  // is extracted relative to the current directory, any other file expanded beside itself under
  // its expanded name (the component itself stays). A file that is not SZDD is already what it
  // should be: nothing to stage. False when the component is missing or unreadable, damaged,
  // or a target is write-protected or cannot be written beside (read-only place, full disk).
  [[nodiscard]] bool Stage(const std::string& component);
  // Puts every staged file in place, in staging order (a later file for the same target wins).
  // False when a file cannot be put in place: everything is then rolled back.
  [[nodiscard]] bool Commit();
  // Undoes everything staged or committed (see above). Nothing is left to do afterwards.
  void Rollback();
  // Keeps what was committed: the backups are removed.
  void Finish();
  // True after a successful Commit that put at least one file in place.
  bool Installed() const { return installed_; }

 private:
  struct TStep {
    TStagedFile File;
    std::string Backup;     // the replaced file, when there was one
    bool Replaced = false;  // the staged file is in place
  };
  [[nodiscard]] bool StageCabinet(const std::string& component);
  [[nodiscard]] bool StageCompressed(const std::string& component);
  [[nodiscard]] bool Replace(TStep& step);
  [[nodiscard]] bool MakeBackup(TStep& step);
  void Undo(TStep& step);
  void Fail(const std::string& what, const std::string& reason);

  IFileSystem& files_;
  TUpdateLog& log_;
  std::vector<TStep> steps_;
  std::vector<std::string> createdDirectories_;
  bool installed_ = false;
};

}  // namespace zen::updater
