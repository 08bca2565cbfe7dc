// The shell services of platform/shell.h on a POSIX desktop, over platform/process.h.
#pragma once

#include "platform/native_shell.h"

namespace zen {

// The shell services of a POSIX desktop.
//  - WinExec resolves the command line with ProgramArguments and starts the program with
//    StartProgram; false when the line names no program that may be started. The show flag has
//    no effect.
//  - ShellOpen runs `xdg-open` with the address as its one argument (an address that begins
//    with '-' is passed as "./" + address so it cannot be read as an option).
using TPosixShell = TNativeShell;

}  // namespace zen
