// Starting programs on Windows: what platform/process.h and the shell are built on, open to the
// Windows tests and the front ends that need a started program's id or exit code.
#pragma once

#include <cstdint>
#include <string>

namespace zen {

// A program started by StartProcess.
struct TStartedProcess {
  bool Started = false;
  uint32_t ProcessId = 0;
  // The exit code, when the start waited for the program to end.
  uint32_t ExitCode = 0;
};

// Starts the program file application (a path, as ProgramArguments gives it) with commandLine
// as its whole command line (CreateProcessW: the program splits the line by its own rules),
// the caller's environment and current directory, no inherited handle, and show as the show
// state of its first window. With wait, returns once it has ended, with its exit code
// (GetExitCodeProcess). Started is false when the system refused the start (GetLastError is
// then the reason).
TStartedProcess StartProcess(const std::string& application, const std::string& commandLine,
                             int show, bool wait);

// The program of a command line (ProgramArguments) started with the whole line (StartProcess).
// Started is false when the line names no program file or the start failed.
TStartedProcess StartCommandLine(const std::string& commandLine, int show, bool wait);

// The program file a path stands for: the path itself when it is a program file, else, when
// its last component has no extension, the path with ".exe" appended when that is one (the
// system's default extension); "" when neither is. A program file is a file (not a directory
// or device) that begins with the executable signature "MZ": a data file that happens to
// carry a prefix's name is passed over like a missing one.
std::string ProgramFile(const std::string& path);

// An argument written so that SplitCommandLine (formats/cmdline.h) reads it back: in double
// quotes when it is empty or holds a blank, as it is otherwise. An argument cannot hold a
// double quote under those rules; one in text is dropped.
std::string QuoteArgument(const std::string& argument);

}  // namespace zen
