/*
 * Installs staged files so that a failure can be undone. Stage adds a step for each temporary
 * file, Commit renames each target to a backup and the temporary file onto the target, and then
 * either Finish or Rollback ends the run. The steps record how far each file got, and Undo relies
 * on that record alone. Finish belongs after Commit or Rollback: it forgets the steps without
 * removing staged files that are not in place.
 */
#include "updater/transaction.h"

#include "cabfdi/install.h"
#include "formats/error.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "updater/update_log.h"

namespace zen::updater {

TInstallTransaction::~TInstallTransaction() {
  // Finish and Rollback both empty the two lists, so this acts only on work that neither has
  // ended.
  if (!steps_.empty() || !createdDirectories_.empty()) Rollback();
}

void TInstallTransaction::Fail(const std::string& what, const std::string& reason) {
  log_.Line("  FAILED: " + what + (reason.empty() ? "" : ": " + reason));
}

bool TInstallTransaction::Stage(const std::string& component) {
  log_.Line("component " + component);
  TFileHandle probe;
  // Opening the component first lets the log give the system's own reason, which the extraction
  // and expansion results below do not carry.
  const TStatus readable = files_.OpenRegularFileForReading(NativePath(component), probe);
  if (!readable.Ok()) {
    Fail("the component cannot be read", readable.Message());
    return false;
  }
  (void)probe.Close();
  return IsCabinetName(component) ? StageCabinet(component) : StageCompressed(component);
}

bool TInstallTransaction::StageCabinet(const std::string& component) {
  TCabinetStaging staging;
  if (ExtractCabinet(files_, component, "", staging) != 0) {
    Fail("the cabinet does not extract (damaged, or a target cannot be written)", "");
    return false;
  }
  for (const std::string& dir : staging.CreatedDirectories) {
    log_.Line("  created the directory " + dir);
    createdDirectories_.push_back(dir);
  }
  for (TStagedFile& file : staging.Files) {
    log_.Line("  extracted " + file.Target + " as " + file.Temporary);
    steps_.push_back(TStep{.File = std::move(file)});
  }
  return true;
}

bool TInstallTransaction::StageCompressed(const std::string& component) {
  TStagedFile staged;
  switch (StageInstalledFile(files_, component, staged)) {
    case exNotSzdd:
      log_.Line("  not compressed: nothing to install, left as it is");
      return true;
    case exFailed:
      Fail("the component does not expand (damaged, or its target cannot be written)", "");
      return false;
    case exExpanded:
      break;
  }
  log_.Line("  expanded " + staged.Target + " as " + staged.Temporary);
  steps_.push_back(TStep{.File = std::move(staged)});
  return true;
}

bool TInstallTransaction::MakeBackup(TStep& step) {
  if (!files_.Exists(step.File.Target)) return true;  // a new file: nothing to keep
  TFileHandle placeholder;
  std::string backup;
  // Creating the file reserves a free name beside the target; the rename then replaces this empty
  // placeholder with the earlier file.
  TStatus status = files_.CreateTemporary(step.File.Target, "bak", 0600, placeholder, backup);
  if (status.Ok()) status = placeholder.Close();
  if (status.Ok()) status = files_.Rename(step.File.Target, backup);
  if (!status.Ok()) {
    // The target was not moved, so what lies under the backup name is just the placeholder and can
    // go.
    if (!backup.empty()) (void)files_.Remove(backup);
    Fail("cannot keep " + step.File.Target + " as a backup", status.Message());
    return false;
  }
  // Set only once the rename has succeeded: a non-empty Backup tells Undo and Finish that the
  // earlier file is there.
  step.Backup = backup;
  log_.Line("  kept " + step.File.Target + " as " + backup);
  return true;
}

bool TInstallTransaction::Replace(TStep& step) {
  log_.Line("replacing " + step.File.Target);
  if (!MakeBackup(step)) return false;
  const TStatus status = files_.Rename(step.File.Temporary, step.File.Target);
  if (!status.Ok()) {
    Fail("cannot put " + step.File.Temporary + " in place", status.Message());
    // The target is missing at this moment, so the earlier file goes back at once. If that fails,
    // Backup stays set and the Rollback in Commit tries again.
    if (!step.Backup.empty() && files_.Rename(step.Backup, step.File.Target).Ok()) {
      log_.Line("  put " + step.File.Target + " back");
      step.Backup.clear();
    }
    return false;
  }
  step.Replaced = true;
  log_.Line("  in place");
  return true;
}

bool TInstallTransaction::Commit() {
  log_.Line("putting " + std::to_string(steps_.size()) + " file(s) in place");
  for (TStep& step : steps_) {
    if (!Replace(step)) {
      Rollback();
      return false;
    }
  }
  // With nothing staged, Commit succeeds but installed_ stays false, so a caller does not take a
  // later failure for one this update caused.
  installed_ = !steps_.empty();
  return true;
}

void TInstallTransaction::Undo(TStep& step) {
  const std::string& target = step.File.Target;
  // A step not in place still has its temporary file to remove. One in place without a backup was
  // a new file, so the target goes; with a backup, the rename below overwrites the target.
  if (!step.Replaced) {
    const TStatus removed = files_.Remove(step.File.Temporary);
    log_.Line("removed " + step.File.Temporary + (removed.Ok() ? "" : ": " + removed.Message()));
  } else if (step.Backup.empty()) {
    const TStatus removed = files_.Remove(target);
    log_.Line("removed the new file " + target + (removed.Ok() ? "" : ": " + removed.Message()));
  }
  // A backup that cannot be put back stays where it is: it is the only copy of the earlier file.
  if (!step.Backup.empty()) {
    const TStatus restored = files_.Rename(step.Backup, target);
    log_.Line(restored.Ok() ? "restored " + target + " from " + step.Backup
                            : "FAILED: cannot restore " + target + " from " + step.Backup + ": " +
                                  restored.Message());
  }
}

void TInstallTransaction::Rollback() {
  log_.Line("undoing the installation");
  // Reverse order matters when two steps share a target: the second one's backup is the first
  // one's file. Undoing the second, then the first, ends with the original; the other order would
  // leave the first staged file.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) Undo(*it);
  // Directories follow the files that may lie in them, the latest created first, so that a nested
  // one goes before its parent.
  for (auto it = createdDirectories_.rbegin(); it != createdDirectories_.rend(); ++it) {
    const TStatus removed = files_.RemoveDirectoryLevel(*it);
    log_.Line("removed the directory " + *it + (removed.Ok() ? "" : ": " + removed.Message()));
  }
  steps_.clear();
  createdDirectories_.clear();
  installed_ = false;
}

void TInstallTransaction::Finish() {
  for (const TStep& step : steps_) {
    if (step.Backup.empty()) continue;
    const TStatus removed = files_.Remove(step.Backup);
    log_.Line("removed the backup " + step.Backup + (removed.Ok() ? "" : ": " + removed.Message()));
  }
  // Emptying the lists keeps the destructor from rolling back; installed_ is left as it was.
  steps_.clear();
  createdDirectories_.clear();
}

}  // namespace zen::updater
