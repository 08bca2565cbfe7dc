#include "platform/posix/services.h"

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

}  // namespace zen
