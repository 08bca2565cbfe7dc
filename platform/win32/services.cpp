#include "platform/win32/services.h"

#include "platform/system_services.h"

namespace zen {

TSystemServices TWin32Services::Services() {
  return {.Shell = &Shell,
          .Store = &Store,
          .Dirs = &Dirs,
          .Dates = &Dates,
          .Connectivity = &Connectivity,
          .Internet = &Internet,
          .Files = &Files};
}

struct TNativeServices::TParts : TWin32Services {};

TNativeServices::TNativeServices() : parts_(std::make_unique<TParts>()) {}

TNativeServices::~TNativeServices() = default;

TSystemServices TNativeServices::Services() {
  return parts_->Services();
}

}  // namespace zen
