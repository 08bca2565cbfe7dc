// The three directories that the engine asks the system for, and the one place where the
// engine's paths meet the file system.
//
// The engine builds paths the way the system it was designed for does: directories end with a
// backslash and file names are appended to them ("/tmp\\upd.exe"). NativePath turns such a path
// into one the POSIX file system understands. Every file-system call of the engine and of the
// platform layer passes its path through NativePath.
#pragma once

#include <string>

#include "formats/error.h"

namespace zen {

// POSIX: every backslash becomes '/'. Nothing else changes (no normalisation of "." or "..", no
// collapsing of repeated separators: the kernel treats "a//b" as "a/b"). Windows: the path as it
// is (the system takes both separators).
std::string NativePath(const std::string& path);

class ISystemDirs {
 public:
  virtual ~ISystemDirs() = default;
  // The directory that control files name {WIN}.
  virtual std::string WindowsDirectory() const = 0;
  // The process's current directory at the moment of the call; empty when it cannot be read
  // (for example when it was removed).
  virtual std::string CurrentDirectory() const = 0;
  // The temporary directory (POSIX: without a trailing separator; Windows: as GetTempPath gives
  // it, with one). May throw EPlatformError when the system has no usable one.
  virtual std::string TempPath() const = 0;
  // A directory where a program written into it can also be started (the self-updater's
  // place). By default the temporary directory.
  virtual std::string ProgramTempPath() const { return TempPath(); }
};

// A path as a person, or a program that is started, expects it on this system. On POSIX every
// backslash becomes '/' and every "." component after a separator is dropped
// (/inst\.\data -> /inst/data, /inst\. -> /inst); a leading "./" and ".." components stay.
// On Windows the same with the system's separator: every '/' becomes a backslash and "."
// components are dropped (C:\inst\.\data -> C:\inst\data).
std::string DisplayPath(const std::string& path);

// Success when the directory at path is private to this user; otherwise a failure (ecInOut)
// "The directory <path> cannot hold this user's private files" with the reason: lstat must show
// a directory (a symbolic link is not one), owned by the effective user, with mode exactly 0700.
// Nothing is created or changed.
// On Windows, where the user's profile keeps its directories private by its access rules, only
// that it is a directory and not a link (reparse point).
TStatus CheckPrivateDirectory(const std::string& path);

// Creates the directory path (one level: its parent must exist) with mode 0700 when nothing is
// there, then checks it with CheckPrivateDirectory. A directory that fails the check is never
// used, changed or followed. A failure (ecInOut) says what is wrong; advice, when given, receives
// what a person can do about it (a sentence, for the message that reports it).
TStatus MakePrivateDirectory(const std::string& path, std::string* advice = nullptr);

// Makes dir the process's current directory; a failure (ecInOut) carries the system's reason
// why it could not (an empty dir: "No such file or directory"), and the current directory stays.
TStatus EnterDirectory(const std::string& dir);

// True when programs may be started from files in the directory: its file system is not
// mounted noexec (statvfs). False also when the directory cannot be queried. On Windows true for
// every directory.
bool AllowsPrograms(const std::string& path);

}  // namespace zen
