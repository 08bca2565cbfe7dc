// What the systems' implementations of platform/native_files.h share.
#include "platform/native_files.h"

#include <mutex>
#include <set>

namespace zen {

void SweepOnce(const std::string& dir, bool (*sweep)(const std::string& dir)) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (swept.contains(dir)) return;
  }
  // The scan runs outside the lock so other threads needn't wait; two may therefore sweep one
  // directory at once, and the second insert changes nothing.
  if (sweep(dir)) {
    const std::lock_guard<std::mutex> lock(mutex);
    swept.insert(dir);
  }
}

}  // namespace zen
