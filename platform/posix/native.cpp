// The POSIX services behind platform/system_services.h. TNativeServices lives in services.cpp
// (it links the Internet layer); the file system, the shell and the resources here.
#include "platform/posix/dirs.h"
#include "platform/posix/files.h"
#include "platform/posix/shell.h"
#include "platform/system_services.h"

namespace zen {

std::unique_ptr<IFileSystem> NativeFileSystem() {
  return std::make_unique<TPosixFileSystem>();
}

TResource ProgramResource(const std::string& /*name*/) {
  return {};
}

std::unique_ptr<ISystemDirs> NativeSystemDirs() {
  return std::make_unique<TNativeSystemDirs>();
}

std::unique_ptr<IShell> NativeShell() {
  return std::make_unique<TPosixShell>();
}

}  // namespace zen
