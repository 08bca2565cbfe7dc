/*
 * Looks up the file version in a program file's version resource; the first step that fails ends
 * the search with nullopt.
 */
#include "platform/pever.h"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.h"

namespace zen {

std::optional<TFileVersion> ReadPeFileVersion(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::wstring widePath = Utf8ToWide(path);
  // A directory or device has no version; the system would answer for some of them.
  const DWORD attributes = GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(widePath.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block "\" holds the fixed, language-independent part. The pointer leads into block,
  // so the numbers must be copied out before block is destroyed.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
    return std::nullopt;
  }
  return TFileVersion{fixed->dwFileVersionMS, fixed->dwFileVersionLS};
}

}  // namespace zen
