// Connection state, dialling and hanging up: what the engine asks before it opens the Internet
// access of a run. Callers on one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zen {

// Dialling flags, with the values of the services this design was made for.
constexpr uint32_t kAutodialForceOnline = 1;      // with the system's prompt
constexpr uint32_t kAutodialForceUnattended = 2;  // without user interaction

class IConnectivity {
 public:
  virtual ~IConnectivity() = default;
  // True when the system has an open connection to a network beyond this machine.
  virtual bool IsConnected() = 0;
  // Opens a connection; true when one is open afterwards.
  [[nodiscard]] virtual bool Autodial(uint32_t flags) = 0;
  // Ends the connection that Autodial opened; true when nothing of ours is left open.
  virtual bool AutodialHangup() = 0;
};

}  // namespace zen
