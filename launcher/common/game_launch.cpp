/*
 * Checks for the game's file and runs its command line; one that yields no arguments returns false
 * without a start.
 */
#include "launcher/common/game_launch.h"

#include <vector>

#include "platform/process.h"
#include "platform/userfiles.h"

namespace zen {

bool GameFileExists(const std::string& path) {
  return IsExistingNonDirectory(path);
}

bool LaunchAndWait(const std::string& commandLine, int /*show*/) {
  const std::vector<std::string> args = ProgramArguments(commandLine);
  return !args.empty() && StartProgramAndWait(args);
}

}  // namespace zen
