/*
 * Asks WinInet about the connection and dials or hangs up through it; dialled_ tells the hangup
 * whether there is a dial to end.
 */
#include "platform/win32/connectivity.h"

// clang-format off
#include <windows.h>
#include <wininet.h>
// clang-format on

namespace zen {

static_assert(kAutodialForceOnline == INTERNET_AUTODIAL_FORCE_ONLINE);
static_assert(kAutodialForceUnattended == INTERNET_AUTODIAL_FORCE_UNATTENDED);

bool TWinInetConnectivity::IsConnected() {
  DWORD state = 0;
  return InternetGetConnectedState(&state, 0) != FALSE;
}

bool TWinInetConnectivity::Autodial(uint32_t flags) {
  if (!InternetAutodial(flags, nullptr)) return false;
  // Set before the check, so a dial that leaves no connection can still be hung up.
  dialled_ = true;
  return IsConnected();
}

bool TWinInetConnectivity::AutodialHangup() {
  if (!dialled_) return true;
  if (!InternetAutodialHangup(0)) return false;
  dialled_ = false;
  return true;
}

}  // namespace zen
