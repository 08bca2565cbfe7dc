// Starting the game and waiting for it (the Play command). Blocking: the calling thread handles
// nothing until the game has ended.
#pragma once

#include <string>

namespace zen {

// True when path names an existing file that is not a directory (relative names are resolved
// against the current directory).
bool GameFileExists(const std::string& path);

// Starts the program of the command line directly (never through a shell), with the caller's
// environment and current directory, and waits for it to end. The program and its arguments
// come from ProgramArguments (platform/process.h), the one resolution that every started
// program goes through (an unquoted path with blanks, bare names, files of other users); it is
// started by StartProgramAndWait, so the game inherits no descriptor of the launcher beyond the
// standard streams and starts with default signals. Returns false, at once, when it cannot be
// started. The show state has no effect here.
bool LaunchAndWait(const std::string& commandLine, int show);

}  // namespace zen
