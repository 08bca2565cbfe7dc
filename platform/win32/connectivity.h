// The connectivity of platform/connectivity.h on the system's own Internet services (WinInet).
#pragma once

#include "platform/connectivity.h"

namespace zen {

//  - IsConnected: InternetGetConnectedState.
//  - Autodial: InternetAutodial with the flags as given (their values are the system's), no
//    parent window; true when the system reports a connection afterwards.
//  - AutodialHangup: InternetAutodialHangup, only after an Autodial of this object succeeded
//    (a connection this object did not open is never ended); true otherwise.
// Under Wine, IsConnected answers true while the host has a network interface besides
// loopback; InternetAutodial succeeds when the system is connected already and fails otherwise
// (Wine does not dial), and InternetAutodialHangup succeeds without doing anything.
class TWinInetConnectivity final : public IConnectivity {
 public:
  bool IsConnected() override;
  [[nodiscard]] bool Autodial(uint32_t flags) override;
  bool AutodialHangup() override;

 private:
  bool dialled_ = false;
};

}  // namespace zen
