#include "launcher/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "formats/error.h"
#include "platform/dirs.h"
#include "platform/posix/dirs.h"

namespace zen {

std::string InstanceLockPath(const std::string& title) {
  // Only a runtime directory that is private to us: in one that others can write, a planted
  // lock file (or one held by another user) would keep the launcher from ever starting.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && PrivateDirectoryProblem(runtime).empty()) {
    return std::string(runtime) + "/" + title + ".lock";
  }
  try {
    return TPosixSystemDirs().TempPath() + "/" + title + ".lock";
  } catch (const EPlatformError&) {
    return {};  // no private directory: the launcher runs without the rule
  }
}

TInstanceResult TakeInstanceLock(const std::string& title) {
  const std::string path = InstanceLockPath(title);
  if (path.empty()) return irNoLock;
  // O_NOFOLLOW: the lock file is never a link planted to make us create or hold another file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return irNoLock;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return irFirst;  // the descriptor stays open for the life of the process
  const int error = errno;
  close(fd);
  return error == EWOULDBLOCK ? irRunning : irNoLock;
}

}  // namespace zen
