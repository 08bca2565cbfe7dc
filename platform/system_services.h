// The services of the system the program is built for, for the front ends (cli/, updater/,
// launcher/), which include no OS folder: the build puts platform/posix/ or platform/win32/
// behind these names.
#pragma once

#include <memory>

#include "platform/services.h"

namespace zen {

class IFileSystem;
class IShell;
class ISystemDirs;

// One of each of the system's implementations, made the way a front end uses them (POSIX:
// TPosixServices, platform/posix/services.h; Windows: TWin32Services, platform/win32/
// services.h). A front end keeps one alive as long as the engine and takes from it every
// service it does not supply itself.
class TNativeServices {
 public:
  TNativeServices();  // the system's set (its folder's services.cpp)
  TNativeServices(const TNativeServices&) = delete;
  TNativeServices& operator=(const TNativeServices&) = delete;

  // Every service here, as the plain record a program hands on.
  TSystemServices Services() const { return services_; }

 private:
  template <class TSet>
  explicit TNativeServices(std::shared_ptr<TSet> set) : parts_(set), services_(set->Services()) {}

  std::shared_ptr<void> parts_;  // the system's set, which services_ points into
  TSystemServices services_;
};

// The system's file system, shell and directories alone, for a program that needs no more (the
// self-updater): nothing of the Internet layer is made or linked for them.
std::unique_ptr<IFileSystem> NativeFileSystem();
std::unique_ptr<IShell> NativeShell();
std::unique_ptr<ISystemDirs> NativeSystemDirs();

}  // namespace zen
