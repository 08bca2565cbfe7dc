// Reading an INI file from the disk: the file part of TIniFile (formats/ini.h), which itself
// only parses text.
#pragma once

#include <string>

#include "formats/ini.h"

namespace zen {

class IFileSystem;

// Reads the file at path (a native path, or one with backslashes: see dirs.h NativePath), at
// most kIniMaxFileSize bytes of it, through files. A missing or unreadable file (a directory
// included) behaves as an empty one.
TIniFile ReadIniFile(IFileSystem& files, const std::string& path);

// The same through the system's own file service.
TIniFile ReadIniFile(const std::string& path);

}  // namespace zen
