// The shell services of platform/shell.h on Windows.
#pragma once

#include <string>

#include "platform/shell.h"

namespace zen {

// The shell services of Windows.
//  - WinExec starts the program that ProgramArguments finds for the line (only a program file:
//    platform/win32/process.h ProgramFile) with the whole line as its command line, show as the
//    show state of its window (StartCommandLine); it does not wait. False when the line names
//    no program file or the system refused the start.
//  - ShellOpen hands the address to ShellExecuteW ("open"), which starts the handler registered
//    for it (the browser for a web address, the program of a file's type); false when the
//    system found none or could not start it.
class TWin32Shell : public IShell {
 public:
  bool WinExec(const std::string& commandLine, int show) override;
  bool ShellOpen(const std::string& address) override;
};

}  // namespace zen
