// Reading the file version of a PE file on disk: the file part of formats/pever.h, which reads
// the version from the bytes it is given.
#pragma once

#include <optional>
#include <string>

#include "formats/pever.h"

namespace zen {

// path is a native path (callers with engine paths pass NativePath(...)); any length. A
// missing, unreadable or not regular file gives no version.
std::optional<TFileVersion> ReadPeFileVersion(const std::string& path);

}  // namespace zen
