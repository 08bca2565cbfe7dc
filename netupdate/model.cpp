// Construction of the engine and its one status path.
#include "netupdate/netupdate.h"

#include "formats/addresses.h"
#include "formats/error.h"

namespace zen {

// The settings carry their defaults in their declarations (Port 21, DateFormat "dd/mm/yyyy",
// LastURLEntry.Key "test", AppUpdate false); the constructor only keeps the platform.
TNetUpdate::TNetUpdate(const TPlatform& platform) : platform_(platform) {}

TNetUpdate::~TNetUpdate() = default;

IFileSystem& TNetUpdate::Files() const {
  if (platform_.Files == nullptr) {
    throw EPlatformError(ecInternal, "The update engine was given no file service.");
  }
  return *platform_.Files;
}

// A password written in an address (scheme://user:password@host) is masked in every report;
// the real address goes only to the transfer.
void TNetUpdate::DoStatus(const std::string& statusstr, int32_t statuscode, int32_t errcode) {
  if (OnStatus) OnStatus(*this, MaskAddressPasswords(statusstr), statuscode, errcode);
}

}  // namespace zen
