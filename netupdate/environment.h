// The services that the engine runs on, passed in rather than reached for: the engine's port to
// the system and to its front end. A front end fills one TPlatform in main() with the system's
// services (CompletePlatform over a TSystemServices, platform/services.h) plus its host and the
// self-updater, and tests fill it with fakes or wrappers. The engine never owns these objects;
// they must outlive it.
#pragma once

#include <chrono>

#include "platform/services.h"

namespace zen {

class IHost;  // netupdate/host.h: message loop, end request, boxes, page viewer

struct TPlatform {
  IHost* Host = nullptr;
  IShell* Shell = nullptr;
  IUserStore* Store = nullptr;
  ISystemDirs* Dirs = nullptr;
  TDateSettings* Dates = nullptr;
  IConnectivity* Connectivity = nullptr;
  IInternet* Internet = nullptr;
  IFileSystem* Files = nullptr;
  // The self-updater in SZDD form (resource "UPD"), written out by the restart handoff.
  TResource UpdaterResource;
  // The pause before a broken download is taken up again; each further retry waits twice as
  // long as the one before (1, 2, 4 s).
  std::chrono::milliseconds RetryDelay{1000};
};

// platform with every system service it leaves empty taken from services; what it sets (its
// own host, a test's connectivity, ...) stays.
inline TPlatform CompletePlatform(TPlatform platform, const TSystemServices& services) {
  if (platform.Shell == nullptr) platform.Shell = services.Shell;
  if (platform.Store == nullptr) platform.Store = services.Store;
  if (platform.Dirs == nullptr) platform.Dirs = services.Dirs;
  if (platform.Dates == nullptr) platform.Dates = services.Dates;
  if (platform.Connectivity == nullptr) platform.Connectivity = services.Connectivity;
  if (platform.Internet == nullptr) platform.Internet = services.Internet;
  if (platform.Files == nullptr) platform.Files = services.Files;
  return platform;
}

}  // namespace zen
