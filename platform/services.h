// The system's services as one plain record, as a system folder fills it (platform/posix/
// services.h) and a program hands it on to what runs on those services, together with what the
// program adds itself. Also the embedded resources a program carries. The record never owns
// these objects; they must outlive whoever uses them.
#pragma once

#include <cstddef>
#include <string>

namespace zen {

class IShell;          // platform/shell.h: starting programs, opening addresses
class IUserStore;      // platform/store.h: per-user store ("registry")
class ISystemDirs;     // platform/dirs.h: Windows, current and temporary directories
struct TDateSettings;  // formats/dates.h: the active short date format (process-wide state)
class IConnectivity;   // platform/connectivity.h: connection state, dialling, hanging up
class IInternet;       // platform/internet.h: Internet sessions, FTP and HTTP transfers
class IFileSystem;     // platform/files.h: files, directories, the temporary-file writer

struct TSystemServices {
  IShell* Shell = nullptr;
  IUserStore* Store = nullptr;
  ISystemDirs* Dirs = nullptr;
  TDateSettings* Dates = nullptr;
  IConnectivity* Connectivity = nullptr;
  IInternet* Internet = nullptr;
  IFileSystem* Files = nullptr;
};

// An embedded resource (bytes built into the program). Empty when the program carries none.
struct TResource {
  const unsigned char* Data = nullptr;
  std::size_t Size = 0;
  bool Empty() const { return Data == nullptr || Size == 0; }
};

// The running program's own resource of that name, where the system keeps resources in the
// program file (Windows: the RCDATA resource found with FindResourceW, LoadResource,
// LockResource and SizeofResource; its bytes live as long as the program). Empty when the
// program carries none, and always on POSIX, where the build links such bytes in as data.
TResource ProgramResource(const std::string& name);

}  // namespace zen
