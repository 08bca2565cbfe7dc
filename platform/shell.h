// Starting programs and opening addresses: the shell services that the engine and the launcher
// use. A command line is split by the argument rules of formats/cmdline.h and the program is
// started directly, never through a shell.
#pragma once

#include <string>

namespace zen {

// The show states of a started program's window, with the values of windows.h, which defines
// the same names as macros (a source that includes it first uses those).
#ifndef SW_SHOWNORMAL
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWDEFAULT = 10;
#endif

class IShell {
 public:
  virtual ~IShell() = default;

  // Starts the program named by the command line without waiting for it. Returns whether the
  // program could be started. The show flag is kept for the record; it has no effect here.
  virtual bool WinExec(const std::string& commandLine, int show) = 0;

  // Hands an address (web page or file) to the user's default handler. Returns whether the
  // handler could be started.
  virtual bool ShellOpen(const std::string& address) = 0;
};

}  // namespace zen
