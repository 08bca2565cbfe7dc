#include "formats/pever.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zen {

namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
// A version block larger than this is not a version block (real ones are a few KiB).
constexpr uint32_t kMaxVersionBlock = 1u << 20;
constexpr uint16_t kMaxSections = 96;  // the loader's own limit

class TMemoryBytes : public IPeBytes {
 public:
  TMemoryBytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, std::size_t length) const override {
    if (offset > size_ || length > size_ - offset) return false;
    if (length) std::memcpy(out, data_ + offset, length);
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

bool U16(const IPeBytes& b, uint64_t off, uint16_t& v) {
  unsigned char x[2];
  if (!b.Read(off, x, 2)) return false;
  v = static_cast<uint16_t>(x[0] | (x[1] << 8));
  return true;
}

bool U32(const IPeBytes& b, uint64_t off, uint32_t& v) {
  unsigned char x[4];
  if (!b.Read(off, x, 4)) return false;
  v = static_cast<uint32_t>(x[0]) | (static_cast<uint32_t>(x[1]) << 8) |
      (static_cast<uint32_t>(x[2]) << 16) | (static_cast<uint32_t>(x[3]) << 24);
  return true;
}

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// Maps an RVA range to a file offset inside one section's raw data.
bool RvaToOffset(const std::vector<TSection>& sections, uint32_t rva, uint32_t length,
                 uint64_t& offset) {
  for (const TSection& s : sections) {
    if (rva < s.VirtualAddress) continue;
    const uint64_t delta = rva - s.VirtualAddress;
    if (delta + length > s.RawSize) continue;
    offset = static_cast<uint64_t>(s.RawOffset) + delta;
    return true;
  }
  return false;
}

// The resource tree: offsets are relative to its start and must stay inside it.
struct TResourceTree {
  const IPeBytes& Bytes;
  uint64_t Base;  // file offset of the root directory
  uint64_t Size;  // bytes of the resource data directory that lie in the file

  // Finds the entry with the given id (or, with id < 0, the first entry) in the directory at
  // dirOffset, and returns its OffsetToData field.
  bool Entry(uint32_t dirOffset, int64_t id, uint32_t& target) const {
    uint16_t named = 0, ids = 0;
    if (dirOffset > Size || Size - dirOffset < 16) return false;
    if (!U16(Bytes, Base + dirOffset + 12, named) || !U16(Bytes, Base + dirOffset + 14, ids)) {
      return false;
    }
    const uint64_t count = static_cast<uint64_t>(named) + ids;
    if (count == 0 || (Size - dirOffset - 16) / 8 < count) return false;
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t name = 0, data = 0;
      const uint64_t at = Base + dirOffset + 16 + i * 8;
      if (!U32(Bytes, at, name) || !U32(Bytes, at + 4, data)) return false;
      const bool isId = (name & 0x80000000u) == 0;
      if (id < 0 || (isId && name == static_cast<uint32_t>(id))) {
        target = data;
        return true;
      }
    }
    return false;
  }
};

std::optional<TFileVersion> ReadVersion(const IPeBytes& b) {
  uint16_t mz = 0;
  uint32_t peOffset = 0, signature = 0;
  if (!U16(b, 0, mz) || mz != 0x5A4D || !U32(b, 0x3C, peOffset)) return std::nullopt;
  if (!U32(b, peOffset, signature) || signature != 0x00004550) return std::nullopt;
  const uint64_t coff = static_cast<uint64_t>(peOffset) + 4;
  uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!U16(b, coff + 2, sectionCount) || !U16(b, coff + 16, optionalSize)) return std::nullopt;
  if (sectionCount == 0 || sectionCount > kMaxSections) return std::nullopt;
  const uint64_t opt = coff + 20;
  if (!U16(b, opt, magic)) return std::nullopt;
  uint64_t countField = 0, dirs = 0;
  if (magic == 0x10b) {  // PE32
    countField = 92;
    dirs = 96;
  } else if (magic == 0x20b) {  // PE32+
    countField = 108;
    dirs = 112;
  } else {
    return std::nullopt;
  }
  uint32_t dirCount = 0, resRva = 0, resSize = 0;
  if (!U32(b, opt + countField, dirCount) || dirCount < 3) return std::nullopt;
  // The resource entry (index 2) must lie inside the optional header the file declares.
  if (dirs + 3 * 8 > optionalSize) return std::nullopt;
  if (!U32(b, opt + dirs + 16, resRva) || !U32(b, opt + dirs + 20, resSize)) return std::nullopt;
  if (resRva == 0 || resSize < 16) return std::nullopt;

  std::vector<TSection> sections;
  const uint64_t table = opt + optionalSize;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    unsigned char raw[40];
    if (!b.Read(table + i * 40u, raw, sizeof raw)) return std::nullopt;
    sections.push_back({Le32(raw + 12), Le32(raw + 8), Le32(raw + 16), Le32(raw + 20)});
  }

  // The resource tree may be shorter in the file than its declared size (a damaged file):
  // use what the section holds.
  uint64_t resOffset = 0;
  uint32_t resLength = 0;
  for (const TSection& s : sections) {
    if (resRva < s.VirtualAddress || resRva - s.VirtualAddress >= s.RawSize) continue;
    resOffset = static_cast<uint64_t>(s.RawOffset) + (resRva - s.VirtualAddress);
    resLength = std::min(resSize, s.RawSize - (resRva - s.VirtualAddress));
    break;
  }
  if (resLength < 16) return std::nullopt;
  const TResourceTree tree{b, resOffset, resLength};

  // Type RT_VERSION, then the first name and the first language.
  uint32_t level = 0;
  if (!tree.Entry(0, kRtVersion, level) || !(level & 0x80000000u)) return std::nullopt;
  if (!tree.Entry(level & 0x7FFFFFFFu, -1, level) || !(level & 0x80000000u)) return std::nullopt;
  if (!tree.Entry(level & 0x7FFFFFFFu, -1, level) || (level & 0x80000000u)) return std::nullopt;
  if (level > resLength || resLength - level < 16) return std::nullopt;
  uint32_t dataRva = 0, dataSize = 0;
  if (!U32(b, resOffset + level, dataRva) || !U32(b, resOffset + level + 4, dataSize)) {
    return std::nullopt;
  }
  if (dataSize < 6 || dataSize > kMaxVersionBlock) return std::nullopt;
  uint64_t dataOffset = 0;
  if (!RvaToOffset(sections, dataRva, dataSize, dataOffset)) return std::nullopt;
  std::vector<unsigned char> block(dataSize);
  if (!b.Read(dataOffset, block.data(), block.size())) return std::nullopt;

  // VS_VERSIONINFO: wLength, wValueLength, wType, szKey (UTF-16, NUL-terminated), padding to
  // a 32-bit boundary, then the VS_FIXEDFILEINFO value.
  const std::size_t length = std::min<std::size_t>(block[0] | (block[1] << 8), block.size());
  const std::size_t valueLength = block[2] | (block[3] << 8);
  static const char kKey[] = "VS_VERSION_INFO";
  std::size_t pos = 6;
  for (std::size_t i = 0; i <= sizeof kKey - 1; ++i, pos += 2) {
    if (pos + 2 > length) return std::nullopt;
    const unsigned unit = block[pos] | (block[pos + 1] << 8);
    if (unit != static_cast<unsigned char>(kKey[i])) return std::nullopt;  // ends with the NUL
  }
  pos = (pos + 3) & ~static_cast<std::size_t>(3);
  if (valueLength < 52 || pos + 52 > length) return std::nullopt;
  if (Le32(&block[pos]) != kFixedSignature) return std::nullopt;
  return TFileVersion{Le32(&block[pos + 8]), Le32(&block[pos + 12])};
}

}  // namespace

std::optional<TFileVersion> ReadPeFileVersion(const IPeBytes& bytes) {
  return ReadVersion(bytes);
}

std::optional<TFileVersion> ReadPeFileVersion(const unsigned char* data, std::size_t size) {
  if (!data) return std::nullopt;
  return ReadVersion(TMemoryBytes(data, size));
}

}  // namespace zen
