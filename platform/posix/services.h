// The default POSIX services, owned in one place.
#pragma once

#include "platform/dates.h"
#include "platform/posix/connectivity.h"
#include "platform/posix/curl_internet.h"
#include "platform/posix/dirs.h"
#include "platform/posix/files.h"
#include "platform/posix/shell.h"
#include "platform/posix/store.h"
#include "platform/services.h"

namespace zen {

// One of each POSIX implementation, made the way a front end uses them: the user store in its
// default directory, the date format of the locale. A front end keeps one of these alive as
// long as the engine and takes from it every service it does not supply itself. The host and
// the self-updater are never part of it: they are the front end's.
struct TPosixServices {
  TPosixShell Shell;
  TFileUserStore Store{TFileUserStore::DefaultDirectory()};
  TPosixSystemDirs Dirs;
  TDateSettings Dates = DateSettingsFromLocale();
  TLinuxConnectivity Connectivity;
  TCurlInternet Internet;
  TPosixFileSystem Files;

  // Every service here, as the plain record a program hands on.
  TSystemServices Services();
};

}  // namespace zen
