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
  auto t0 = std::chrono::steady_clock::now();
  auto lap = [&](const char* what) {
    auto t = std::chrono::steady_clock::now();
    printf("%s %lld ms\n", what, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t - t0).count());
    t0 = t;
  };
  EXPECT_TRUE(connectivity.AutodialHangup());  // nothing dialled: nothing to end
  const bool connected = connectivity.IsConnected();
  for (uint32_t flags : {kAutodialForceUnattended, kAutodialForceOnline}) {
    SCOPED_TRACE(flags);
    lap("start");
    EXPECT_EQ(connectivity.Autodial(flags), connected);
    lap("dial");
    EXPECT_EQ(connectivity.IsConnected(), connected);
    lap("state");
    EXPECT_TRUE(connectivity.AutodialHangup());
    EXPECT_TRUE(connectivity.AutodialHangup());
    lap("hangup");
    printf("connected %d\n", connected);
  }
}

}  // namespace
}  // namespace zen::test
