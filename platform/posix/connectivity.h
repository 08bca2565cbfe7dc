// The connectivity of platform/connectivity.h on Linux.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/connectivity.h"

namespace zen {

// The Linux implementation.
//  - IsConnected: an IPv4 route that is up (RTF_UP) on an interface other than "lo" in
//    RouteFile (/proc/net/route), or an IPv6 default route that is up on such an interface in
//    Route6File (/proc/net/ipv6_route).
//  - Autodial: through NetworkManager's command-line client nmcli, when it is installed and
//    NetworkManager runs: when networking is switched off it is switched on, then the call
//    waits up to DialTimeout for IsConnected. There is no dialling prompt on this platform, so
//    both flags behave alike. Without nmcli or a running NetworkManager it fails.
//  - AutodialHangup: switches networking off again only when Autodial switched it on;
//    otherwise nothing is done (a connection this object did not open is never ended).
// nmcli is started without a shell, with a fixed argument list.
class TLinuxConnectivity final : public IConnectivity {
 public:
  struct TOptions {
    std::string RouteFile = "/proc/net/route";
    std::string Route6File = "/proc/net/ipv6_route";
    std::string Nmcli = "nmcli";  // a name looked up in PATH, or a path
    std::chrono::milliseconds DialTimeout{30000};
    std::chrono::milliseconds PollInterval{200};
  };
  TLinuxConnectivity();
  explicit TLinuxConnectivity(TOptions options);

  bool IsConnected() override;
  [[nodiscard]] bool Autodial(uint32_t flags) override;
  bool AutodialHangup() override;

 private:
  TOptions options_;
  bool switchedOn_ = false;
};

}  // namespace zen
