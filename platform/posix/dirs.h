// The system directories of platform/dirs.h on POSIX.
#pragma once

#include "platform/native_dirs.h"

namespace zen {

// The POSIX implementation.
//  - WindowsDirectory: $WINDIR when it is set and not empty; otherwise the per-user directory
//    $XDG_DATA_HOME/zentrel/windows ($XDG_DATA_HOME defaults to $HOME/.local/share). A per-user
//    directory keeps control files that write below {WIN} away from system directories. It is
//    not created here.
//  - CurrentDirectory: getcwd.
//  - TempPath: the per-user directory "zentrel-<uid>" in $TMPDIR (when set to an absolute
//    path, otherwise /tmp), made by MakePrivateDirectory: a shared directory never holds our
//    files under fixed names. Throws EPlatformError (ecInOut) when it cannot be made private.
//  - ProgramTempPath: TempPath when its file system lets programs start (not mounted noexec);
//    otherwise the first of the user's own directories that does: $XDG_CACHE_HOME/zentrel
//    (default ~/.cache/zentrel), $XDG_DATA_HOME/zentrel (default ~/.local/share/zentrel),
//    $XDG_RUNTIME_DIR/zentrel (only when that runtime directory is private itself), each made
//    by MakePrivateDirectory. Never another shared directory. Throws EPlatformError (ecInOut)
//    when none will do.
using TPosixSystemDirs = TNativeSystemDirs;

}  // namespace zen
