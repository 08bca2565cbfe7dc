// Processes: starting programs without a shell, the own process id and executable, and waiting
// for another process to end. What is said below is the POSIX implementation's; where Windows
// (platform/win32/process.cpp) does otherwise it says so after "Windows:".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/cmdline.h"
#include "platform/shell.h"

namespace zen {

// Starts argv[0] with the arguments argv (argv[0] passed through NativePath; a name without '/'
// is looked up in PATH) directly, never through a shell, and does not wait for it. The child
// gets the caller's environment, current directory and standard streams, no other open file
// descriptor, an empty signal mask and the default action for every signal (one the caller
// ignores included). The child is reaped by a
// detached thread that waits for exactly its pid, so no zombie remains while the caller runs
// and no other wait in the process loses a status (no SIGCHLD handler is installed). Returns
// false when argv is empty or the program could not be started (missing, not executable).
// Windows: argv[0] is looked up as a command line's program (ProgramArguments) and started
// with CreateProcessW and a command line of the arguments quoted for SplitCommandLine; the
// child inherits no handle (so no standard stream either). Nothing to reap.
[[nodiscard]] bool StartProgram(const std::vector<std::string>& argv);

// Starts argv as StartProgram does (the same child: no inherited descriptor from 3 up, default
// signals) and waits, blocking the calling thread, until exactly that child has ended and is
// reaped. True when the program started, whatever it then returned; false, at once, when it
// could not be started.
[[nodiscard]] bool StartProgramAndWait(const std::vector<std::string>& argv);

// Whether path names a program that a command line may start: a regular file that we may
// execute, owned by the effective user or by root; a symbolic link on the way (at most 40) must
// be owned by one of them too. A file of another user is never started: that user chose what
// it holds and can change it.
// Windows: a file (not a directory or device) beginning with the executable signature "MZ",
// found at path or, when its last component has no extension, at path + ".exe" (ProgramFile in
// platform/win32/process.h); the system's access rules decide the rest when it is started.
bool IsStartableProgram(const std::string& path);

// Where the program of a command line is looked for: a bare name in the directory of the running
// executable (/proc/self/exe), then the current directory, then each directory of PATH
// ("/bin:/usr/bin" when PATH is unset); every candidate checked with IsStartableProgram.
// Windows: the executable's directory (GetModuleFileNameW), the current directory, the system
// directory, the Windows directory, then each directory of PATH (separated by ';').
TProgramLookup ProgramLookup();

// The program (a path) and arguments of a command line: ResolveCommandLine (formats/cmdline.h)
// with ProgramLookup. Empty when the line names no program that may be started.
// Windows: the program is the file that is started (".exe" appended where the system appends
// it), written with backslashes.
std::vector<std::string> ProgramArguments(const std::string& commandLine);

// The running program's own arguments, argument 0 first, in UTF-8. POSIX: argv as the system
// gave them. Windows: the process's whole command line (GetCommandLineW) split by
// SplitCommandLine, the rules every line we write is made for (the C run-time's argv is in the
// ANSI code page and reads backslashes before quotes otherwise).
std::vector<std::string> OwnArguments(int argc, const char* const* argv);

// The running program's own arguments, argument 0 first, in UTF-8, split by the C run-time's
// rules for main's argv (2n backslashes before a double quote give n and the quote opens or
// closes a quoted section, 2n+1 give n and a literal quote; "" gives an empty argument): the
// rules that shells, scripts and other programs quote for. POSIX: argv as the system gave them.
// Windows: the run-time's wide-character argv (__wgetmainargs), so that text outside the ANSI
// code page, which main's argv replaces by '?', survives.
std::vector<std::string> MainArguments(int argc, const char* const* argv);

// The calling process's id.
uint32_t GetCurrentProcessId();

// The full path of the running executable (/proc/self/exe; Windows: GetModuleFileNameW); empty
// when it cannot be read.
std::string ExecutablePath();

// Returns once the process pid has ended, with no time limit. Returns at once when there is no
// such process (or pid is 0 or does not fit a pid_t). Waits without polling through a process
// file descriptor (pidfd_open + poll); where the kernel lacks pidfd_open it falls back to
// WaitForProcessEndPolling. A process that has ended but not yet been reaped by its parent
// counts as ended with the pidfd, and as still running with the fallback. A process of another
// user (kill(pid, 0) refused with EPERM) is not the one waited for (that ended and its id was
// given again): the wait ends at once.
// Windows: OpenProcess(SYNCHRONIZE) and WaitForSingleObject; a process that cannot be opened
// (none with that id, or one we may not wait for) ends the wait at once.
void WaitForProcessEnd(uint32_t pid);

// The fallback of WaitForProcessEnd: checks kill(pid, 0) every 50 ms until the process is gone
// or belongs to another user (Windows: opens the process every 50 ms and asks whether it has
// ended).
void WaitForProcessEndPolling(uint32_t pid);

}  // namespace zen
