// The single-instance lock of platform/lock.h on Windows: a named mutex in the session's
// namespace.
#pragma once

#include <string>

#include "platform/native_lock.h"

namespace zen {

// The mutex's name for an application title: "Local\<title>-<user's SID>", so that one user's
// launcher never keeps another user's from starting in the same session (backslashes of the
// title become '_'). Empty when the user's SID cannot be read.
std::string InstanceLockName(const std::string& title);

// The lock (TNativeInstanceLock of that name) is a mutex of that name made by this process: when
// the mutex exists already (ERROR_ALREADY_EXISTS) another process holds it (irRunning). The
// handle is not inherited, so no started program holds the lock, and the system closes it when
// the process ends. An empty name, or a name taken by something else than a mutex or refused to
// us, gives irNoLock.
using TMutexInstanceLock = TNativeInstanceLock;

}  // namespace zen
