// The check of a signed control file, shared by the run and the command line's check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trust/minisign.h"

namespace zen {

class IFileSystem;

// A publisher rolling to a new key signs with the new one while players still trust the old
// one as well: two keys, never more.
constexpr std::size_t kMaxPublicKeys = 2;

struct TSignatureCheck {
  // ssBadKey when a trusted key does not parse or there are too many.
  TSignatureStatus Status = ssBadFormat;
  // Meaningful when Status is ssValid: the trusted comment carries a timestamp and names the
  // control file.
  bool NamesFile = false;
  uint64_t Timestamp = 0;
};

// The whole of a regular file of at most maxBytes (path in the engine's form); false when it
// cannot be read or is longer.
bool ReadSmallFile(IFileSystem& files, const std::string& path, std::size_t maxBytes,
                   std::string& text);

// Checks signatureText (a ".minisig" file) over controlText under publicKeys (minisign key
// texts) and reads the trusted comment's timestamp and file name against controlName.
TSignatureCheck CheckSignedFile(const std::vector<std::string>& publicKeys,
                                const std::string& controlText, const std::string& signatureText,
                                const std::string& controlName);

}  // namespace zen
