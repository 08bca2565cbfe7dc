// TWinInetConnectivity against the system itself (under Wine: the host's interfaces).
#include <gtest/gtest.h>

#include "platform/win32/connectivity.h"

namespace zen::test {
namespace {

// The system decides whether there is a connection; dialling agrees with it (Wine dials
// nothing: it succeeds exactly when a connection is there), and hanging up is harmless, once
// or twice, dialled or not.
TEST(WinInetConnectivity, DiallingAgreesWithTheConnectionState) {
  TWinInetConnectivity connectivity;
  EXPECT_TRUE(connectivity.AutodialHangup());  // nothing dialled: nothing to end
  const bool connected = connectivity.IsConnected();
  for (uint32_t flags : {kAutodialForceUnattended, kAutodialForceOnline}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(connectivity.Autodial(flags), connected);
    EXPECT_EQ(connectivity.IsConnected(), connected);
    EXPECT_TRUE(connectivity.AutodialHangup());
    EXPECT_TRUE(connectivity.AutodialHangup());
  }
}

}  // namespace
}  // namespace zen::test
