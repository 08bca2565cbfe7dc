/*
 * Tests for the game's file and runs a command line's program until it ends.
 */
#include "launcher/game_launch.h"

#include <sys/stat.h>

#include <vector>

#include "platform/process.h"

namespace zen {

bool GameFileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool LaunchAndWait(const std::string& commandLine, int /*show*/) {
  const std::vector<std::string> args = ProgramArguments(commandLine);
  // A line that yields no arguments returns false and starts nothing.
  return !args.empty() && StartProgramAndWait(args);
}

}  // namespace zen
