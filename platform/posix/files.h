// The file service of platform/files.h on POSIX (platform/native_files.h): descriptors,
// O_NOFOLLOW and O_EXCL, fsync, rename. A descriptor that the system hands out as 0, 1 or 2 is
// moved above the standard streams.
#pragma once

#include "platform/native_files.h"

namespace zen {

using TPosixFileSystem = TNativeFileSystem;

}  // namespace zen
