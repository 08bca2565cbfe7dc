#include "platform/posix/services.h"

#include "platform/system_services.h"

namespace zen {

TSystemServices TPosixServices::Services() {
  return {.Shell = &Shell,
          .Store = &Store,
          .Dirs = &Dirs,
          .Dates = &Dates,
          .Connectivity = &Connectivity,
          .Internet = &Internet,
          .Files = &Files};
}

struct TNativeServices::TParts : TPosixServices {};

TNativeServices::TNativeServices() : parts_(std::make_unique<TParts>()) {}

TNativeServices::~TNativeServices() = default;

TSystemServices TNativeServices::Services() {
  return parts_->Services();
}

}  // namespace zen
