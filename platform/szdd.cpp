#include "platform/szdd.h"

#include "platform/files.h"

namespace zen {

bool SzddGetExpandedName(const std::string& path, std::string& expandedName) {
  TFileHandle file = OpenFileForReading(path);
  if (!file.Valid()) {
    return false;
  }
  unsigned char buffer[kSzddHeaderSize];
  TSzddHeader header;
  if (file.Read(buffer, sizeof buffer) != static_cast<int64_t>(sizeof buffer) ||
      !SzddReadHeader(buffer, sizeof buffer, header)) {
    return false;
  }
  expandedName = SzddExpandedName(path, header.LastChar);
  return true;
}

bool SzddExpandFile(const std::string& src, const std::string& dst) {
  TFileHandle in = OpenFileForReading(src);
  if (!in.Valid()) {
    return false;
  }
  unsigned char headerBytes[kSzddHeaderSize];
  TSzddHeader header;
  if (in.Read(headerBytes, sizeof headerBytes) != static_cast<int64_t>(sizeof headerBytes) ||
      !SzddReadHeader(headerBytes, sizeof headerBytes, header)) {
    return false;
  }
  // Written beside the target and synced before it replaces it, with the old file's permission
  // bits: a crash or a failed write never leaves a short file where a good one was.
  TAtomicFileWriter out;
  if (!out.Create(dst)) {
    return false;
  }
  const bool expanded = SzddExpandStream(
      [](void* ctx, unsigned char* buffer, std::size_t size) -> int64_t {
        return static_cast<TFileHandle*>(ctx)->Read(buffer, size);
      },
      &in,
      [](void* ctx, const unsigned char* block, std::size_t size) {
        return static_cast<TAtomicFileWriter*>(ctx)->Write(block, size);
      },
      &out, header.Length);
  return expanded && out.Commit();
}

}  // namespace zen
