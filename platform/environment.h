// The services that the engine runs on, passed in rather than reached for. A front end fills
// one TPlatform in main() with the default implementations (or its own), and tests fill it with
// fakes or wrappers. The engine never owns these objects; they must outlive it.
#pragma once

#include <cstddef>

namespace zen {

class IHost;           // platform/host.h: message loop, end request, boxes, page viewer
class IShell;          // platform/shell.h: starting programs, opening addresses
class IUserStore;      // platform/store.h: per-user store ("registry")
class ISystemDirs;     // platform/dirs.h: Windows, current and temporary directories
struct TDateSettings;  // formats/dates.h: the active short date format (process-wide state)
class IConnectivity;   // platform/connectivity.h: connection state, dialling, hanging up
class IInternet;       // platform/internet.h: Internet sessions, FTP and HTTP transfers
class IFileSystem;     // platform/files.h: files, directories, the temporary-file writer

// An embedded resource (bytes built into the program). Empty when the program carries none.
struct TResource {
  const unsigned char* Data = nullptr;
  std::size_t Size = 0;
  bool Empty() const { return Data == nullptr || Size == 0; }
};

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
};

}  // namespace zen
