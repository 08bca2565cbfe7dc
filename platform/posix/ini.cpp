/*
 * Reads an ini file through a file service made for that call.
 */
#include "platform/ini.h"

#include "platform/posix/files.h"

namespace zen {

TIniFile ReadIniFile(const std::string& path) {
  TPosixFileSystem files;
  return ReadIniFile(files, path);
}

}  // namespace zen
