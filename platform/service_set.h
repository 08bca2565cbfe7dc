// One of each of a system's implementations, owned in one place and made the way a front end
// uses them: each service made with its default settings, the date format of the user's
// locale. A front end keeps one alive as long as the engine and takes from it every service it
// does not supply itself. The host and the self-updater are never part of it: they are the
// front end's. The system folders name their parts (TPosixServices, platform/posix/services.h;
// TWin32Services, platform/win32/services.h).
#pragma once

#include "platform/dates.h"
#include "platform/services.h"

namespace zen {

template <class TShell, class TStore, class TDirs, class TConnectivity, class TInternet,
          class TFiles>
struct TServiceSet {
  TShell Shell;
  TStore Store;
  TDirs Dirs;
  TDateSettings Dates = DateSettingsFromLocale();
  TConnectivity Connectivity;
  TInternet Internet;
  TFiles Files;

  // Every service here, as the plain record a program hands on.
  TSystemServices Services() {
    return {.Shell = &Shell,
            .Store = &Store,
            .Dirs = &Dirs,
            .Dates = &Dates,
            .Connectivity = &Connectivity,
            .Internet = &Internet,
            .Files = &Files};
  }
};

}  // namespace zen
