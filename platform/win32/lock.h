// The single-instance lock of platform/lock.h on Windows: a named mutex in the session's
// namespace.
#pragma once

#include <string>

#include "platform/lock.h"

namespace zen {

// The mutex's name for an application title: "Local\<title>-<user's SID>", so that one user's
// launcher never keeps another user's from starting in the same session (backslashes of the
// title become '_'). Empty when the user's SID cannot be read.
std::string InstanceLockName(const std::string& title);

// The lock is a mutex of that name made by this process: when the mutex exists already
// (ERROR_ALREADY_EXISTS) another process holds it (irRunning). The handle is not inherited, so
// no started program holds the lock, and the system closes it when the process ends. An empty
// name, or a name taken by something else than a mutex or refused to us, gives irNoLock.
class TMutexInstanceLock : public IInstanceLock {
 public:
  explicit TMutexInstanceLock(std::string name) : name_(std::move(name)) {}
  ~TMutexInstanceLock() override;
  TMutexInstanceLock(const TMutexInstanceLock&) = delete;
  TMutexInstanceLock& operator=(const TMutexInstanceLock&) = delete;

  TInstanceResult Take() override;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  void* mutex_ = nullptr;
};

}  // namespace zen
