/*
 * Keeps one run's log in a newly created file and works out where that file goes. An empty path
 * leaves the handle closed, and Line then drops its text.
 */
#include "updater/update_log.h"

#include <ctime>

#include "platform/dirs.h"

namespace zen::updater {

TUpdateLog::TUpdateLog(IFileSystem& files, const std::string& path) {
  if (path.empty()) return;
  (void)files.Remove(path);  // the earlier run's log, or whatever else lies under the name
  if (!files.CreateNew(path, 0600, file_).Ok()) file_ = TFileHandle();
}

void TUpdateLog::Line(const std::string& text) {
  if (!file_.IsOpen()) return;
  const std::time_t now = std::time(nullptr);
  // Stays empty when gmtime or strftime fails, so the text is still written, without a time.
  char stamp[32] = "";
  if (const std::tm* utc = std::gmtime(&now)) {
    (void)std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", utc);
  }
  const std::string line = stamp + text + "\n";
  (void)file_.Write(line.data(), line.size());
}

std::string UpdateLogPath(const ISystemDirs& dirs) {
  std::string dir;
  try {
    dir = dirs.TempPath();
  } catch (...) {
    return "";  // no private temporary directory: no log
  }
  if (dir.empty()) return "";
  // Either slash counts as a separator, so no second one is added after it.
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return NativePath(dir + kUpdateLogName);
}

}  // namespace zen::updater
