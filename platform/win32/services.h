// The default Windows services, owned in one place.
#pragma once

#include "platform/dates.h"
#include "platform/services.h"
#include "platform/win32/connectivity.h"
#include "platform/win32/dirs.h"
#include "platform/win32/files.h"
#include "platform/win32/internet.h"
#include "platform/win32/shell.h"
#include "platform/win32/store.h"

namespace zen {

// One of each Windows implementation, made the way a front end uses them: the registry store of
// the current user, the user's date format, WinInet with the system's proxy settings, the
// Win32 file system and shell. The host and the self-updater are never part of it: they are
// the front end's.
struct TWin32Services {
  TWin32Shell Shell;
  TRegistryUserStore Store;
  TWin32SystemDirs Dirs;
  TDateSettings Dates = DateSettingsFromLocale();
  TWinInetConnectivity Connectivity;
  TWinInetInternet Internet;
  TWin32FileSystem Files;

  // Every service here, as the plain record a program hands on.
  TSystemServices Services();
};

}  // namespace zen
