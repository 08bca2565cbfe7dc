// The single-instance lock of platform/lock.h on POSIX: an exclusive flock on a per-user file.
#pragma once

#include <string>

#include "platform/native_lock.h"

namespace zen {

// The lock file for an application title: "<title>.lock" in $XDG_RUNTIME_DIR when that is a
// directory private to this user (CheckPrivateDirectory of platform/dirs.h: ours, not a link,
// mode 0700), otherwise in the private temporary directory (TPosixSystemDirs::TempPath). Empty
// when that cannot be made private either: in a directory that others can write, a planted lock
// file (or one held by another user) would keep the launcher from ever starting.
std::string InstanceLockPath(const std::string& title);

// The lock (TNativeInstanceLock of that path): an exclusive, non-blocking flock on the file at
// path, created 0600 when missing. A symbolic link there is never followed (irNoLock), nor is
// an empty path usable (irNoLock). The descriptor is close-on-exec and stays open while the
// lock is held; closing it on destruction releases the lock.
using TFlockInstanceLock = TNativeInstanceLock;

}  // namespace zen
