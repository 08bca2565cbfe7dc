// A tmpfs mounted for one test: the way to get a directory that is read-only, or a disk that
// fills up, even for root (who ignores permission bits). Needs the right to mount (root in CI);
// Mounted() is false, with the reason in Error(), where the machine does not allow it.
#pragma once

#include <filesystem>
#include <string>

namespace zen::test {

class TTmpfsMount {
 public:
  // Mounts a tmpfs of sizeBytes at dir (created when missing).
  TTmpfsMount(const std::filesystem::path& dir, std::size_t sizeBytes);
  ~TTmpfsMount();  // unmounts (lazily, so a leftover open file cannot keep it)
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  // Makes the mount read-only; false (with Error()) when the remount is refused.
  [[nodiscard]] bool MakeReadOnly();
  // Lets no program start from the mount (noexec); false (with Error()) when refused.
  [[nodiscard]] bool MakeNoExec();

 private:
  // Mounts the tmpfs again with flags (and nosuid, nodev); what names the change for Error().
  bool Remount(unsigned long flags, const char* what);

  std::filesystem::path dir_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace zen::test
