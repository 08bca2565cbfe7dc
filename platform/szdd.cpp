#include "platform/szdd.h"

#include "platform/files.h"

namespace zen {
namespace {

// The header at the start of the open file; false when it cannot be read or is not SZDD.
bool ReadHeader(TFileHandle& file, TSzddHeader& header) {
  unsigned char buffer[kSzddHeaderSize];
  std::size_t count = 0;
  return file.Read(buffer, sizeof buffer, count).Ok() && count == sizeof buffer &&
         SzddReadHeader(buffer, sizeof buffer, header);
}

}  // namespace

bool SzddGetExpandedName(IFileSystem& files, const std::string& path, std::string& expandedName) {
  TFileHandle file;
  TSzddHeader header;
  if (!files.OpenForReading(path, flFollow, file).Ok() || !ReadHeader(file, header)) {
    return false;
  }
  expandedName = SzddExpandedName(path, header.LastChar);
  return true;
}

namespace {

// The expansion of src written into out, a writer created for dst; false when src is not a
// sound SZDD file or the data cannot be written.
bool ExpandInto(IFileSystem& files, const std::string& src, const std::string& dst,
                TAtomicFileWriter& out) {
  TFileHandle in;
  TSzddHeader header;
  if (!files.OpenForReading(src, flFollow, in).Ok() || !ReadHeader(in, header)) {
    return false;
  }
  // Written beside the target and synced before it replaces it, with the old file's permission
  // bits: a crash or a failed write never leaves a short file where a good one was.
  if (!out.Create(dst).Ok()) {
    return false;
  }
  return SzddExpandStream(
      [](void* ctx, unsigned char* buffer, std::size_t size) -> int64_t {
        std::size_t count = 0;
        if (!static_cast<TFileHandle*>(ctx)->Read(buffer, size, count).Ok()) return -1;
        return static_cast<int64_t>(count);
      },
      &in,
      [](void* ctx, const unsigned char* block, std::size_t size) {
        return static_cast<TAtomicFileWriter*>(ctx)->Write(block, size).Ok();
      },
      &out, header.Length);
}

}  // namespace

bool SzddExpandFile(IFileSystem& files, const std::string& src, const std::string& dst) {
  TAtomicFileWriter out(files);
  return ExpandInto(files, src, dst, out) && out.Commit().Ok();
}

bool SzddExpandToTemporary(IFileSystem& files, const std::string& src, const std::string& dst,
                           std::string& tempPath) {
  tempPath.clear();
  TAtomicFileWriter out(files);
  return ExpandInto(files, src, dst, out) && out.Keep(tempPath).Ok();
}

}  // namespace zen
