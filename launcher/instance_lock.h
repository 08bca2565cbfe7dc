// The single-instance rule: one launcher per user. A running launcher holds an exclusive lock
// (flock) on a per-user file named after the application title; testing for a running instance
// and becoming the running instance are one atomic step, so two launchers started at the same
// moment cannot both run. The lock goes with the process (its descriptor is close-on-exec, so
// neither the game nor the self-updater inherits it).
#pragma once

#include <string>

namespace zen {

enum TInstanceResult {
  irFirst,    // this process holds the lock now
  irRunning,  // another process holds it: end at once and silently
  irNoLock,   // no lock file could be made (no usable directory): run without the rule
};

// The lock file for an application title: "<title>.lock" in $XDG_RUNTIME_DIR when that is a
// directory private to this user (platform/dirs.h: ours, not a link, mode 0700), otherwise in
// the private temporary directory (TPosixSystemDirs::TempPath). Empty when that cannot be made
// private either.
std::string InstanceLockPath(const std::string& title);

// Tries to become the one running instance. On irFirst the lock is held until the process ends.
TInstanceResult TakeInstanceLock(const std::string& title);

}  // namespace zen
