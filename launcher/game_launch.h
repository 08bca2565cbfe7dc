// Starting the game and waiting for it (the Play command). Blocking: the calling thread handles
// nothing until the game has ended.
#pragma once

#include <string>
#include <vector>

namespace zen {

// True when path names an existing file that is not a directory (relative names are resolved
// against the current directory).
bool GameFileExists(const std::string& path);

// The program arguments of a game command line: split by SplitCommandLine; when the first
// argument names no existing file but the whole line does (a path with blanks and no quotes),
// the whole line is the program with no arguments, as the system's process start resolves an
// unquoted path with blanks.
std::vector<std::string> GameArguments(const std::string& commandLine);

// Starts the program of the command line directly (never through a shell), with the caller's
// environment and current directory, and waits for it to end. Returns false, at once, when it
// cannot be started. The show state has no effect here.
bool LaunchAndWait(const std::string& commandLine, int show);

}  // namespace zen
