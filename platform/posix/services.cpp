#include "platform/posix/services.h"

namespace zen {

TPlatform TPosixServices::Complete(TPlatform platform) {
  if (platform.Shell == nullptr) platform.Shell = &Shell;
  if (platform.Store == nullptr) platform.Store = &Store;
  if (platform.Dirs == nullptr) platform.Dirs = &Dirs;
  if (platform.Dates == nullptr) platform.Dates = &Dates;
  if (platform.Connectivity == nullptr) platform.Connectivity = &Connectivity;
  if (platform.Internet == nullptr) platform.Internet = &Internet;
  if (platform.Files == nullptr) platform.Files = &Files;
  return platform;
}

}  // namespace zen
