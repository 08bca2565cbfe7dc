#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dirs.h"

namespace zen {

namespace {

// Reads at most kIniMaxFileSize bytes; an unreadable file reads as empty.
std::string ReadBounded(const std::string& path) {
  std::string data;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  // One buffer of the file's size, so that reading does not hold two copies while it grows.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(std::min(static_cast<std::size_t>(st.st_size), kIniMaxFileSize));
  }
  char buf[65536];
  while (data.size() < kIniMaxFileSize) {
    // Into the reserved room while there is some, then (a file that grew, or no size) by blocks.
    const std::size_t have = data.size();
    const std::size_t room = data.capacity() - have;
    const std::size_t want = std::min(room != 0 ? room : sizeof buf, kIniMaxFileSize - have);
    if (room != 0) data.resize(have + want);
    const ssize_t got = ::read(fd, room != 0 ? data.data() + have : buf, want);
    const std::size_t used = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (room != 0) {
      data.resize(have + used);
    } else {
      data.append(buf, used);
    }
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  if (data.capacity() - data.size() > data.size() / 4) data.shrink_to_fit();
  ::close(fd);
  return data;
}

}  // namespace

TIniFile ReadIniFile(const std::string& path) {
  return TIniFile::FromText(ReadBounded(path));
}

}  // namespace zen
