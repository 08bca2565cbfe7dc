#include "platform/ini.h"

#include <algorithm>

#include "platform/dirs.h"
#include "platform/files.h"

namespace zen {
namespace {

// Reads at most kIniMaxFileSize bytes; an unreadable file reads as empty.
std::string ReadBounded(IFileSystem& files, const std::string& path) {
  std::string data;
  TFileHandle file;
  if (!files.OpenForReading(NativePath(path), flFollow, file).Ok()) return data;
  // One buffer of the file's size, so that reading does not hold two copies while it grows.
  TFileInfo info;
  if (file.Query(info).Ok() && info.Regular && info.Size > 0) {
    data.reserve(static_cast<std::size_t>(std::min<uint64_t>(info.Size, kIniMaxFileSize)));
  }
  char buf[65536];
  while (data.size() < kIniMaxFileSize) {
    // Into the reserved room while there is some, then (a file that grew, or no size) by blocks.
    const std::size_t have = data.size();
    const std::size_t room = data.capacity() - have;
    const std::size_t want = std::min(room != 0 ? room : sizeof buf, kIniMaxFileSize - have);
    if (room != 0) data.resize(have + want);
    std::size_t got = 0;
    const bool read = file.Read(room != 0 ? data.data() + have : buf, want, got).Ok();
    if (room != 0) {
      data.resize(have + got);
    } else {
      data.append(buf, got);
    }
    if (!read || got < want) break;  // an error, or the end of the file
  }
  if (data.capacity() - data.size() > data.size() / 4) data.shrink_to_fit();
  return data;
}

}  // namespace

TIniFile ReadIniFile(IFileSystem& files, const std::string& path) {
  return TIniFile::FromText(ReadBounded(files, path));
}

}  // namespace zen
