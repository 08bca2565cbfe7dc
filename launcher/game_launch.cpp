#include "launcher/game_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/cmdline.h"

extern char** environ;

namespace zen {

bool GameFileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<std::string> GameArguments(const std::string& commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if ((args.empty() || !GameFileExists(args[0])) && GameFileExists(commandLine)) {
    args = {commandLine};
  }
  return args;
}

bool LaunchAndWait(const std::string& commandLine, int /*show*/) {
  const std::vector<std::string> args = GameArguments(commandLine);
  if (args.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The game starts with default signal actions and an empty mask, whatever Qt set up here.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: a name without '/' is the file in the current directory that
  // the existence test found, never a program from PATH.
  const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace zen
