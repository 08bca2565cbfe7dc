// The fixed file version of a Windows PE file (an .exe or .dll, PE32 or PE32+), read from its
// version resource: the two words dwFileVersionMS and dwFileVersionLS of the VS_FIXEDFILEINFO
// block that follows the "VS_VERSION_INFO" key, whose signature must be FEEF04BD.
//
// Every offset and length read from the file is checked against the file's size and against
// the structure that contains it. A missing, unreadable, non-PE, damaged or version-less file
// gives no version; nothing here throws for any file contents. Only the headers, the resource
// tree and the version block are read, so a large program is not loaded whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zen {

struct TFileVersion {
  uint32_t MS = 0;
  uint32_t LS = 0;
};

// Random access to a file's bytes, as the reader asks for them; every read is all-or-nothing
// (false when the range is not wholly inside Size() or cannot be read).
class IPeBytes {
 public:
  virtual ~IPeBytes() = default;
  virtual uint64_t Size() const = 0;
  virtual bool Read(uint64_t offset, void* out, std::size_t length) const = 0;
};

// The version read through bytes (the platform's reader of a file on disk, platform/pever.h,
// hands one over the open file).
std::optional<TFileVersion> ReadPeFileVersion(const IPeBytes& bytes);
// The same on bytes in memory (for fuzzing and tests).
std::optional<TFileVersion> ReadPeFileVersion(const unsigned char* data, std::size_t size);

}  // namespace zen
