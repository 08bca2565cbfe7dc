// The POSIX services behind platform/system_services.h. TNativeServices lives in services.cpp
// (it links the Internet layer); the file system and the shell alone here.
#include "platform/posix/files.h"
#include "platform/posix/shell.h"
#include "platform/system_services.h"

namespace zen {

std::unique_ptr<IFileSystem> NativeFileSystem() {
  return std::make_unique<TPosixFileSystem>();
}

std::unique_ptr<IShell> NativeShell() {
  return std::make_unique<TPosixShell>();
}

}  // namespace zen
