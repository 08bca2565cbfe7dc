// SZDD files on disk: the file part of formats/szdd.h (which works on bytes and streams), over
// the file service.
#pragma once

#include <string>

#include "formats/szdd.h"

namespace zen {

class IFileSystem;

// Both read and write through the file system given (native paths).

// The name that the file at path expands to: SzddExpandedName with the character stored in the
// file's header. False when the file is unreadable or not SZDD; expandedName is then left
// unchanged.
[[nodiscard]] bool SzddGetExpandedName(IFileSystem& files, const std::string& path,
                                       std::string& expandedName);

// Expands the SZDD file src into dst. Writes a temporary file beside dst and renames it over
// dst, so dst is either its old self or the complete expansion; a regular file dst that is
// replaced keeps its read, write and execute bits, never set-user-id, set-group-id or sticky (a
// new dst, or one that is a symbolic link, gets 0666 less the umask, like any new file). src is
// never modified or removed (src and dst may be the same path). False, with nothing written, when
// src is unreadable, not SZDD, truncated, or expands to a length other than the header's; false
// also when dst cannot be written.
[[nodiscard]] bool SzddExpandFile(IFileSystem& files, const std::string& src,
                                  const std::string& dst);

// Expands src as SzddExpandFile does but stops before the rename: the complete expansion (synced,
// with the permission bits dst has now) is left under a temporary name beside dst, given in
// tempPath, and dst is not touched. The caller renames it into place or removes it. False, with
// nothing left behind and tempPath empty, in every case where SzddExpandFile fails.
[[nodiscard]] bool SzddExpandToTemporary(IFileSystem& files, const std::string& src,
                                         const std::string& dst, std::string& tempPath);

}  // namespace zen
