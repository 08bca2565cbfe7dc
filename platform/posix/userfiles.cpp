/*
 * Answers small questions about paths and standard input by asking the system each time and
 * keeping no state.
 */
#include "platform/userfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zen {

TStatus CheckFileReadable(const std::string& path) {
  const std::string context = "Cannot read \"" + path + "\"";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return TStatus::Failure(ecInOut, context, std::strerror(err), err);
  }
  struct stat st {};
  // Opening a directory read-only succeeds, so only fstat tells it from a readable file.
  const bool isDir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return isDir ? TStatus::Failure(ecInOut, context, "it is a directory", EISDIR) : TStatus();
}

bool IsExistingNonDirectory(const std::string& path) {
  struct stat info {};
  // stat follows links: a link to a directory gives false, and so does a dangling one.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool StandardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) != 0;
}

}  // namespace zen
