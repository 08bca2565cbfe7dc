// The system directories of platform/dirs.h on the system the program is built for: one
// declaration, implemented in the system's folder (platform/posix/dirs.h and
// platform/win32/dirs.h say where each directory is).
#pragma once

#include <string>

#include "platform/dirs.h"

namespace zen {

class TNativeSystemDirs : public ISystemDirs {
 public:
  std::string WindowsDirectory() const override;
  std::string CurrentDirectory() const override;
  std::string TempPath() const override;
  std::string ProgramTempPath() const override;
};

}  // namespace zen
