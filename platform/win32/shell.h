// The shell services of platform/shell.h on Windows.
#pragma once

#include "platform/native_shell.h"

namespace zen {

// The shell services of Windows.
//  - WinExec starts the program that ProgramArguments finds for the line (only a program file:
//    platform/win32/process.h ProgramFile) with the whole line as its command line, show as the
//    show state of its window (StartCommandLine); it does not wait. False when the line names
//    no program file or the system refused the start.
//  - ShellOpen hands the address to ShellExecuteW ("open"), which starts the handler registered
//    for it (the browser for a web address, the program of a file's type); false when the
//    system found none or could not start it.
using TWin32Shell = TNativeShell;

}  // namespace zen
