/*
 * Keeps a size-limited tmpfs on a directory for the object's lifetime and tightens it by
 * remounting. A refused mount does not throw: it leaves mounted_ false, which turns later remounts
 * and the unmount into no-ops.
 */
#include "tests/faults/mount_guard.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace zen::test {

TTmpfsMount::TTmpfsMount(const std::filesystem::path& dir, std::size_t sizeBytes) : dir_(dir) {
  std::filesystem::create_directories(dir_);
  const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
  if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    error_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
}

TTmpfsMount::~TTmpfsMount() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

bool TTmpfsMount::Remount(unsigned long flags, const char* what) {
  if (!mounted_) return false;
  // A remount replaces the earlier flags, so nosuid and nodev are passed again or they would be
  // lost.
  if (mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | flags | MS_NOSUID | MS_NODEV, nullptr) ==
      0)
    return true;
  error_ = std::string("cannot remount ") + what + ": " + std::strerror(errno);
  return false;
}

bool TTmpfsMount::MakeReadOnly() {
  return Remount(MS_RDONLY, "read-only");
}

bool TTmpfsMount::MakeNoExec() {
  return Remount(MS_NOEXEC, "noexec");
}

}  // namespace zen::test
