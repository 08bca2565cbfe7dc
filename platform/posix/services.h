// The default POSIX services (platform/service_set.h): the user store in its default directory,
// libcurl, the Linux connectivity checks, the POSIX shell, directories and file system.
#pragma once

#include "platform/posix/connectivity.h"
#include "platform/posix/curl_internet.h"
#include "platform/posix/dirs.h"
#include "platform/posix/files.h"
#include "platform/posix/shell.h"
#include "platform/posix/store.h"
#include "platform/service_set.h"

namespace zen {

using TPosixServices = TServiceSet<TPosixShell, TFileUserStore, TPosixSystemDirs,
                                   TLinuxConnectivity, TCurlInternet, TPosixFileSystem>;

}  // namespace zen
