// The shell services of platform/shell.h on the system the program is built for: one
// declaration, implemented in the system's folder (platform/posix/shell.h and
// platform/win32/shell.h say how each works).
#pragma once

#include <string>

#include "platform/shell.h"

namespace zen {

class TNativeShell : public IShell {
 public:
  bool WinExec(const std::string& commandLine, int show) override;
  bool ShellOpen(const std::string& address) override;
};

}  // namespace zen
