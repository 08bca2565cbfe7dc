// The default Windows services (platform/service_set.h): the registry store of the current
// user, WinInet with the system's proxy settings, the Win32 file system, shell and directories.
#pragma once

#include "platform/service_set.h"
#include "platform/win32/connectivity.h"
#include "platform/win32/dirs.h"
#include "platform/win32/files.h"
#include "platform/win32/internet.h"
#include "platform/win32/shell.h"
#include "platform/win32/store.h"

namespace zen {

using TWin32Services = TServiceSet<TWin32Shell, TRegistryUserStore, TWin32SystemDirs,
                                   TWinInetConnectivity, TWinInetInternet, TWin32FileSystem>;

}  // namespace zen
