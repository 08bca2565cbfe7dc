// The Windows services behind platform/system_services.h. TNativeServices lives in
// services.cpp (it links WinInet); the file system and the shell alone here.
#include "platform/system_services.h"
#include "platform/win32/dirs.h"
#include "platform/win32/files.h"
#include "platform/win32/shell.h"

namespace zen {

std::unique_ptr<IFileSystem> NativeFileSystem() {
  return std::make_unique<TWin32FileSystem>();
}

std::unique_ptr<ISystemDirs> NativeSystemDirs() {
  return std::make_unique<TNativeSystemDirs>();
}

std::unique_ptr<IShell> NativeShell() {
  return std::make_unique<TWin32Shell>();
}

}  // namespace zen
