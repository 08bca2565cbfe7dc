// The single-instance lock of platform/lock.h on the system the program is built for: one
// declaration, implemented in the system's folder (platform/posix/lock.h: an flock on a
// per-user file; platform/win32/lock.h: a named mutex). The lock is held through a handle of
// the system that no started program inherits; destroying the object releases it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/lock.h"

namespace zen {

class TNativeInstanceLock : public IInstanceLock {
 public:
  // place: where the system keeps the lock (see the system's lock.h).
  explicit TNativeInstanceLock(std::string place) : place_(std::move(place)) {}
  ~TNativeInstanceLock() override;
  TNativeInstanceLock(const TNativeInstanceLock&) = delete;
  TNativeInstanceLock& operator=(const TNativeInstanceLock&) = delete;

  // irFirst at once while the lock is held, irNoLock for an empty place; otherwise the
  // system's answer.
  TInstanceResult Take() override;
  const std::string& Place() const { return place_; }

 private:
  // The system's attempt to take the lock at place_ (the system's lock.cpp); sets held_ when
  // it answers irFirst.
  TInstanceResult TakeFromSystem();
  // Lets go of the handle of a held lock (the system's lock.cpp).
  static void Release(std::intptr_t handle);

  std::string place_;
  std::optional<std::intptr_t> held_;  // the system's handle while the lock is held
};

}  // namespace zen
