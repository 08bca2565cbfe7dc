// The per-user store as a file: the POSIX half (the file, its lock and its directory).
#include "platform/posix/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/error.h"
#include "platform/files.h"
#include "platform/posix/files.h"

namespace zen {

namespace {

// The error number is a parameter because cleanup before the call, such as close, may change
// errno.
[[noreturn]] void ThrowStore(const std::string& what, const std::string& path, int err) {
  throw EPlatformError(ecStore, "Cannot " + what + " the user store " + path + ": " +
                                    std::strerror(err) +
                                    ". Check the permissions of that directory.");
}

}  // namespace

// An empty directory keeps file_ empty; joining it anyway would give "/store.ini", a file in the
// root directory.
TFileUserStore::TFileUserStore(std::string directory)
    : directory_(std::move(directory)),
      file_(directory_.empty() ? std::string() : directory_ + "/store.ini") {}

std::string TFileUserStore::DefaultDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is passed over and HOME is tried next: HOME=/home/u gives
  // /home/u/.config/zentrel.
  if (config && *config == '/') return std::string(config) + "/zentrel";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/zentrel";
  return {};  // never a directory relative to wherever the program was started
}

void TFileUserStore::RequireDirectory() const {
  if (!directory_.empty()) return;
  throw EPlatformError(ecStore,
                       "The user store has no place: neither HOME nor XDG_CONFIG_HOME is set to "
                       "an absolute directory. Set HOME to your home directory, then start again.");
}

// Takes no lock: Modify replaces the file by a rename, so an open descriptor reads either the
// whole old file or the whole new one.
TStoreTree TFileUserStore::Load() const {
  RequireDirectory();
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A store that was never written reads as an empty tree, which also lets the first Modify
    // start from nothing.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    ThrowStore("read", file_, errno);
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      ThrowStore("read", file_, err);
    }
    if (got == 0) break;
    data.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return TStoreTree::Parse(data);
}

// Runs change on a freshly loaded tree while holding the lock; change returns whether the tree
// must be written. It must not call Modify itself: flock treats the second open of the lock file
// as another holder, so the inner call would wait forever.
template <typename F>
void TFileUserStore::Modify(F change) {
  RequireDirectory();
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) ThrowStore("create", directory_, ec.value());

  // The lock has a file of its own because the rename gives store.ini a new inode: a lock on the
  // old one would not stop a process that opens the new one.
  const std::string lockPath = directory_ + "/store.lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) ThrowStore("lock", lockPath, errno);
  // Declared before the tree and the writer, so it is destroyed after them: the lock is released
  // last on every way out, exceptions included.
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }  // closing releases the flock
  } closer{lock};
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) ThrowStore("lock", lockPath, errno);
  }

  // Re-read under the lock: another process may have written since our last look.
  TStoreTree tree = Load();
  if (!change(tree)) return;
  const std::string data = tree.Serialize();

  // The new file is private from its first byte and reaches the disk before it replaces the
  // old one; a failure anywhere leaves the old file and no temporary one.
  TPosixFileSystem files;
  TAtomicFileWriter writer(files);
  TStatus status =
      writer.Create(file_, "tmp", TAtomicWriteOptions{.Sync = true, .Permissions = 0600});
  // Each step runs only if the one before succeeded, so status keeps the first failure for the
  // message below.
  if (status.Ok()) status = writer.Write(data.data(), data.size());
  if (status.Ok()) status = writer.Commit();
  if (!status.Ok()) {
    TStatus::Failure(ecStore, "Cannot write the user store " + file_, status.Reason(),
                     status.SystemCode())
        .ThrowIfFailed("Check the permissions of that directory.");
  }
}

void TFileUserStore::OpenKey(const std::string& keyPath) {
  const auto levels = SplitKeyPath(keyPath);
  // The result of Create decides whether the file is rewritten.
  Modify([&](TStoreTree& tree) { return tree.Create(levels); });
}

std::optional<std::string> TFileUserStore::ReadString(const std::string& keyPath,
                                                      const std::string& name) {
  return Load().Read(SplitKeyPath(keyPath), name);
}

void TFileUserStore::WriteString(const std::string& keyPath, const std::string& name,
                                 const std::string& value) {
  const auto levels = SplitKeyPath(keyPath);
  Modify([&](TStoreTree& tree) { return tree.Write(levels, name, value); });
}

}  // namespace zen
