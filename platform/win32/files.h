// The file service of platform/files.h on Windows (platform/native_files.h): handles of
// CreateFileW, MoveFileExW for the atomic writer's commit, the read-only attribute for
// permission bits.
//
// What the interface's permission bits mean here: a file without any write bit (mode & 0222 == 0)
// has the read-only attribute, any other has not; the read and execute bits have no counterpart
// (whether a file may be started is its name's and its access rules' matter), so a regular
// file's bits read back as 0444 (read-only) or 0644. A link is a reparse point: where the
// interface says a link is not followed (flNoFollow, CreateNoFollow, CreateNew, the queries of
// the file itself) it is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and refused.
// Files are opened with every sharing mode, as POSIX descriptors share: another process may read,
// write, rename or remove a file while we hold it.
#pragma once

#include <string>

#include "platform/native_files.h"

namespace zen {

using TWin32FileSystem = TNativeFileSystem;

// The long-path form of a path for the wide-character functions: a path that would pass the
// system's MAX_PATH limit is made absolute (GetFullPathNameW) and given the "\\?\" prefix
// ("\\?\UNC\" for a share); a shorter one is passed as it is.
std::wstring SystemPath(const std::string& path);

}  // namespace zen
