/*
 * Extracts the version of a PE file by giving the parser random access to an open descriptor. The
 * path overload opens the file, takes its size once from fstat and wraps both in a byte source.
 * The overload that takes such a source then pulls the ranges it needs through Read. The
 * descriptor stays the path overload's own: it is closed only after the parse returns.
 */
#include "platform/pever.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zen {

namespace {

// The bytes of an open file, read with pread where the reader asks.
class TFileBytes : public IPeBytes {
 public:
  TFileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, std::size_t length) const override {
    // Subtracting avoids the wrap that offset + length could have: with size 100, offset 90 and
    // length 20, 20 > 10 refuses the read.
    if (offset > size_ || length > size_ - offset) return false;
    auto* p = static_cast<unsigned char*>(out);
    while (length > 0) {
      const ssize_t got = ::pread(fd_, p, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ended before the size taken at opening, so a short read fails as a
      // whole.
      if (got <= 0) return false;
      p += got;
      offset += static_cast<uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

// open() refuses paths longer than PATH_MAX; such a path is opened one directory at a time.
int OpenAnyLength(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  int dir = ::open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t pos = 0;
  while (dir >= 0) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    const std::size_t end = path.find('/', pos);
    const std::string part = path.substr(pos, end == std::string::npos ? end : end - pos);
    // Trailing slashes do not count as another part: in "a/b//" the part "b" is already the last.
    const bool last =
        end == std::string::npos || path.find_first_not_of('/', end) == std::string::npos;
    const int next = ::openat(dir, part.c_str(), O_RDONLY | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
    ::close(dir);
    if (last || next < 0) return next;
    dir = next;
    pos = end;
  }
  return -1;
}

}  // namespace

std::optional<TFileVersion> ReadPeFileVersion(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const int fd = OpenAnyLength(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<TFileVersion> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    result = ReadPeFileVersion(TFileBytes(fd, static_cast<uint64_t>(st.st_size)));
  }
  ::close(fd);
  return result;
}

}  // namespace zen
