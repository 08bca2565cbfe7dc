// The self-updater's log: what it did (each file, each step, the outcome), for support. It is
// the only trace the self-updater leaves, as it shows nothing.
#pragma once

#include <string>

#include "platform/files.h"

namespace zen {
class ISystemDirs;
}

namespace zen::updater {

// The name of the log in the private temporary directory.
inline constexpr const char* kUpdateLogName = "update.log";

// One run's log. It holds the last run only: opening it removes an earlier log first. The file
// is created new with the bits 0600, so nothing planted under its name (a link to another file,
// a pipe) is followed or written through; when it cannot be made, the run goes on without a log.
class TUpdateLog {
 public:
  TUpdateLog() = default;  // no log: every line is dropped
  TUpdateLog(IFileSystem& files, const std::string& path);

  bool Open() const { return file_.IsOpen(); }
  // Writes one line, with the time (UTC) in front, at once: a run that is killed keeps what it
  // wrote. A line that cannot be written is dropped.
  void Line(const std::string& text);

 private:
  TFileHandle file_;
};

// Where the log goes: the private temporary directory of dirs (native path); empty when the
// system has none.
std::string UpdateLogPath(const ISystemDirs& dirs);

}  // namespace zen::updater
