// The system directories of platform/dirs.h on Windows.
#pragma once

#include "platform/native_dirs.h"

namespace zen {

// The Windows implementation: the system's own answers.
//  - WindowsDirectory: GetWindowsDirectory.
//  - CurrentDirectory: GetCurrentDirectory.
//  - TempPath: GetTempPath (%TMP%, %TEMP% or %USERPROFILE%, the user's own directory in the
//    profile by default), as the system gives it: with its trailing backslash. Made when it is
//    missing (its parent must exist); EPlatformError (ecInOut) when it is no usable directory.
//  - ProgramTempPath: TempPath (no file system here refuses to start programs).
using TWin32SystemDirs = TNativeSystemDirs;

}  // namespace zen
