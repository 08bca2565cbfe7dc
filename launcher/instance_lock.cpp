#include "launcher/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zen {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string InstanceLockPath(const std::string& title) {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  if (IsDirectory(runtime)) return runtime + "/" + title + ".lock";
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    const std::string home = Env("HOME");
    if (home.empty() || home[0] != '/') return {};
    config = home + "/.config";
  }
  mkdir(config.c_str(), 0700);
  const std::string dir = config + "/zentrel";
  mkdir(dir.c_str(), 0700);
  if (!IsDirectory(dir)) return {};
  return dir + "/" + title + ".lock";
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
