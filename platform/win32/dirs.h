// The system directories of platform/dirs.h on Windows.
#pragma once

#include <string>

#include "platform/dirs.h"

namespace zen {

// The Windows implementation: the system's own answers.
//  - WindowsDirectory: GetWindowsDirectory.
//  - CurrentDirectory: GetCurrentDirectory.
//  - TempPath: GetTempPath (%TMP%, %TEMP% or %USERPROFILE%, the user's own directory in the
//    profile by default), as the system gives it: with its trailing backslash. Made when it is
//    missing (its parent must exist); EPlatformError (ecInOut) when it is no usable directory.
//  - ProgramTempPath: TempPath (no file system here refuses to start programs).
class TWin32SystemDirs : public ISystemDirs {
 public:
  std::string WindowsDirectory() const override;
  std::string CurrentDirectory() const override;
  std::string TempPath() const override;
};

}  // namespace zen
