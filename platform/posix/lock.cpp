#include "platform/posix/lock.h"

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
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && CheckPrivateDirectory(runtime).Ok()) {
    return std::string(runtime) + "/" + title + ".lock";
  }
  try {
    return TPosixSystemDirs().TempPath() + "/" + title + ".lock";
  } catch (const EPlatformError&) {
    return {};  // no private directory: the launcher runs without the rule
  }
}

void TNativeInstanceLock::Release(std::intptr_t handle) {
  ::close(static_cast<int>(handle));  // closing releases the flock
}

TInstanceResult TNativeInstanceLock::TakeFromSystem() {
  // O_NOFOLLOW: the lock file is never a link planted to make us create or hold another file.
  const int fd = ::open(place_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return irNoLock;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    held_ = fd;
    return irFirst;
  }
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK ? irRunning : irNoLock;
}

std::unique_ptr<IInstanceLock> MakeInstanceLock(const std::string& title) {
  return std::make_unique<TFlockInstanceLock>(InstanceLockPath(title));
}

}  // namespace zen
