// The three directories that the engine asks the system for, and the one place where the
// engine's paths meet the file system.
//
// The engine builds paths the way the system it was designed for does: directories end with a
// backslash and file names are appended to them ("/tmp\\upd.exe"). NativePath turns such a path
// into one the POSIX file system understands. Every file-system call of the engine and of the
// platform layer passes its path through NativePath.
#pragma once

#include <string>

namespace zen {

// Every backslash becomes '/'. Nothing else changes (no normalisation of "." or "..", no
// collapsing of repeated separators: the kernel treats "a//b" as "a/b").
std::string NativePath(const std::string& path);

class ISystemDirs {
 public:
  virtual ~ISystemDirs() = default;
  // The directory that control files name {WIN}.
  virtual std::string WindowsDirectory() const = 0;
  // The process's current directory at the moment of the call; empty when it cannot be read
  // (for example when it was removed).
  virtual std::string CurrentDirectory() const = 0;
  // The temporary directory, as the environment gives it (no trailing separator added).
  virtual std::string TempPath() const = 0;
};

// The POSIX implementation.
//  - WindowsDirectory: $WINDIR when it is set and not empty; otherwise the per-user directory
//    $XDG_DATA_HOME/zentrel/windows ($XDG_DATA_HOME defaults to $HOME/.local/share). A per-user
//    directory keeps control files that write below {WIN} away from system directories. It is
//    not created here.
//  - CurrentDirectory: getcwd.
//  - TempPath: $TMPDIR when set and not empty, otherwise /tmp.
class TPosixSystemDirs : public ISystemDirs {
 public:
  std::string WindowsDirectory() const override;
  std::string CurrentDirectory() const override;
  std::string TempPath() const override;
};

// A path as a person, or a program that is started, expects it on this system. On POSIX every
// backslash becomes '/' and every "." component after a separator is dropped
// (/inst\.\data -> /inst/data, /inst\. -> /inst); a leading "./" and ".." components stay.
// A system whose own separator is the backslash would return the path as it is.
std::string DisplayPath(const std::string& path);

}  // namespace zen
