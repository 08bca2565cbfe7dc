// What the systems' single-instance locks share: the answers made before the system is asked.
#include "platform/native_lock.h"

namespace zen {

TNativeInstanceLock::~TNativeInstanceLock() {
  if (held_) Release(*held_);
}

TInstanceResult TNativeInstanceLock::Take() {
  if (held_) return irFirst;
  if (place_.empty()) return irNoLock;
  return TakeFromSystem();
}

}  // namespace zen
