// The single-instance rule: one launcher per user. Testing for a running instance and becoming
// the running instance are one atomic step, so two launchers started at the same moment cannot
// both run. The lock belongs to the process that took it: a program it starts (the game, the
// self-updater) never inherits it, and it ends with the process at the latest.
#pragma once

#include <memory>
#include <string>

namespace zen {

enum TInstanceResult {
  irFirst,    // this process holds the lock now
  irRunning,  // another instance holds it: end at once and silently
  irNoLock,   // no lock could be made (no usable place): run without the rule
};

class IInstanceLock {
 public:
  virtual ~IInstanceLock() = default;
  // Tries to become the one running instance. On irFirst the lock is held until this object is
  // destroyed or the process ends; taking it again then answers irFirst at once.
  virtual TInstanceResult Take() = 0;
};

// The lock of this system for an application title (one per title and user).
std::unique_ptr<IInstanceLock> MakeInstanceLock(const std::string& title);

}  // namespace zen
