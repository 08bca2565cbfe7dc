#include "platform/process.h"
#include "platform/posix/shell.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

#include "formats/cmdline.h"
#include "platform/dirs.h"

extern char** environ;

namespace zen {
namespace {

void ReapLater(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until this process ends; it runs all the same.
  }
}

bool OwnedByUsOrRoot(const struct stat& info) {
  return info.st_uid == 0 || info.st_uid == ::geteuid();
}

// The target of the symbolic link at path, as a path usable from here; empty on failure.
std::string LinkTarget(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
    return {};
  }
  target.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (target[0] == '/' || slash == std::string::npos) {
    return target;
  }
  return path.substr(0, slash + 1) + target;
}

std::string ExecutableDirectory() {
  const std::string exe = ExecutablePath();
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string CurrentDirectoryOrEmpty() {
  std::string dir(PATH_MAX, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr) {
    return {};
  }
  dir.resize(dir.find('\0'));
  return dir;
}

enum TProcessState { psRunning, psGone, psForeign };

TProcessState ProbeProcess(pid_t id) {
  if (::kill(id, 0) == 0) {
    return psRunning;
  }
  return errno == EPERM ? psForeign : psGone;
}

}  // namespace

std::string ExecutablePath() {
  // readlink does not say whether the name was cut; grow the buffer until it fits.
  std::vector<char> buffer(256);
  while (buffer.size() <= 65536) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

bool IsStartableProgram(const std::string& path) {
  std::string current = path;
  struct stat info {};
  for (int links = 0;; ++links) {
    if (current.empty() || ::lstat(current.c_str(), &info) != 0) {
      return false;
    }
    if (!S_ISLNK(info.st_mode)) {
      break;
    }
    if (links == 40 || !OwnedByUsOrRoot(info)) {
      return false;
    }
    current = LinkTarget(current);
  }
  // access() grants root execution when any execute bit is set, so the bits are checked too.
  return S_ISREG(info.st_mode) && OwnedByUsOrRoot(info) && (info.st_mode & 0111) != 0 &&
         ::access(current.c_str(), X_OK) == 0;
}

TProgramLookup ProgramLookup() {
  TProgramLookup lookup;
  lookup.Directories.push_back(ExecutableDirectory());
  lookup.Directories.push_back(CurrentDirectoryOrEmpty());
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t begin = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', begin);
    lookup.Directories.push_back(dirs.substr(begin, colon - begin));
    if (colon == std::string::npos) {
      break;
    }
    begin = colon + 1;
  }
  lookup.IsProgram = IsStartableProgram;
  lookup.NativePath = NativePath;
  return lookup;
}

std::vector<std::string> ProgramArguments(const std::string& commandLine) {
  return ResolveCommandLine(commandLine, ProgramLookup());
}

namespace {

// The one way a program is started: argv[0] through NativePath (a name without '/' looked up in
// PATH), no shell, no inherited descriptor from 3 up, an empty signal mask and every signal
// action back to its default. The child's id goes to pid; false when it did not start.
bool SpawnProgram(const std::vector<std::string>& argv, pid_t& pid) {
  if (argv.empty() || argv[0].empty()) {
    return false;
  }
  std::vector<std::string> args = argv;
  args[0] = NativePath(args[0]);
  std::vector<char*> cargs;
  cargs.reserve(args.size() + 1);
  for (auto& a : args) {
    cargs.push_back(a.data());
  }
  cargs.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attr) != 0) {
    return false;
  }
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  sigset_t empty;
  sigemptyset(&empty);
  // Every signal, not only those a front end commonly catches or ignores: an ignored signal
  // would survive the exec (SIGKILL and SIGSTOP cannot be set and are passed over).
  sigset_t defaults;
  sigfillset(&defaults);
  int rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &defaults);
  // Descriptors that the caller left inheritable (pipes, sockets, the lock of a single-instance
  // check) are not the started program's business.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid = -1;
  if (rc == 0) {
    rc = args[0].find('/') == std::string::npos
             ? posix_spawnp(&pid, args[0].c_str(), &actions, &attr, cargs.data(), environ)
             : posix_spawn(&pid, args[0].c_str(), &actions, &attr, cargs.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0;
}

}  // namespace

bool StartProgram(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  if (!SpawnProgram(argv, pid)) {
    return false;
  }
  ReapLater(pid);
  return true;
}

bool StartProgramAndWait(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  if (!SpawnProgram(argv, pid)) {
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

bool TNativeShell::WinExec(const std::string& commandLine, int /*show*/) {
  const std::vector<std::string> args = ProgramArguments(commandLine);
  return !args.empty() && StartProgram(args);
}

bool TNativeShell::ShellOpen(const std::string& address) {
  if (address.empty()) {
    return false;
  }
  const std::string arg = address[0] == '-' ? "./" + address : address;
  return StartProgram({"xdg-open", arg});
}

std::vector<std::string> OwnArguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::vector<std::string> MainArguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

uint32_t GetCurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

void WaitForProcessEnd(uint32_t pid) {
  // kill() and pidfd_open() give pids of 0 or below other meanings (process groups, every
  // process): such an id names no single process.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) {
    return;
  }
  const auto id = static_cast<pid_t>(pid);
  // The caller waits for a process of its own user; one of another user took over the id of
  // one that has ended.
  if (ProbeProcess(id) != psRunning) {
    return;
  }
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, id, 0);
  if (fd >= 0) {
    pollfd p{static_cast<int>(fd), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    ::close(static_cast<int>(fd));
    if (ready > 0) {
      return;
    }
  } else if (errno == ESRCH) {
    return;
  }
#endif
  // No pidfd here (old kernel, or a sandbox that refuses the call), or the poll failed.
  WaitForProcessEndPolling(pid);
}

void WaitForProcessEndPolling(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) {
    return;
  }
  while (ProbeProcess(static_cast<pid_t>(pid)) == psRunning) {
    ::usleep(50 * 1000);
  }
}

}  // namespace zen
