#include "netupdate/control.h"

#include <algorithm>
#include <cstddef>

#include "formats/ascii.h"
#include "formats/intconv.h"
#include "netupdate/netupdate.h"
#include "platform/ini.h"

namespace zen {

namespace {

constexpr TControlKey kControlKeys[] = {
    keys::kUpdateDate,
    keys::kUpdateNewVersion,
    keys::kUpdateLocalVersion,
    keys::kValidateMsg,
    keys::kValidateParam,
    keys::kProcessMsg,
    keys::kProcessParam,
    keys::kAppUpdate,
    keys::kAppName,
    keys::kAppComps,
    keys::kMsg,
    keys::kHtmlDlg,
    keys::kRunBefore,
    keys::kQuery,
    keys::kUpdateURL,
    keys::kAskURL,
    keys::kShowURL,
    keys::kRunAfter,
    keys::kFilesCount,
};

constexpr TControlKey kFileEntryKeys[] = {
    keys::kFileUrl,          keys::kFileDescr,     keys::kFileNewVersion,
    keys::kFileLocalVersion, keys::kFileTargetDir, keys::kFileCompressed,
    keys::kFileSha256,       keys::kFileSize,      keys::kFileExpandedSha256,
};

// The section a read of key goes to: [fileN] for a file entry key, the key's own otherwise.
std::string SectionOf(const TControlKey& key, int32_t entry) {
  return key.Section == "file" ? FileSection(entry) : std::string(key.Section);
}

}  // namespace

std::span<const TControlKey> ControlKeys() {
  return kControlKeys;
}
std::span<const TControlKey> FileEntryKeys() {
  return kFileEntryKeys;
}

std::string_view ControlTypeName(TControlType type) {
  switch (type) {
    case ctText:
      return "Text";
    case ctPath:
      return "Path text";
    case ctInteger:
      return "Integer";
    case ctBoolean:
      return "Boolean";
    case ctVersion:
      return "Version";
    case ctDate:
      return "Date";
    case ctCount:
      return "Count";
    case ctDigest:
      return "SHA-256";
    case ctSize:
      return "Size";
  }
  return "?";
}

std::string FileSection(int32_t n) {
  return "file" + std::to_string(n);
}

int64_t FileEntryNumber(std::string_view sectionName) {
  constexpr std::string_view kPrefix = "file";
  if (sectionName.size() <= kPrefix.size()) return -1;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (AsciiLower(sectionName[i]) != kPrefix[i]) return -1;
  }
  const std::string_view digits = sectionName.substr(kPrefix.size());
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
  }
  if (digits[0] == '0' || digits.size() > 10) return 0;
  int64_t n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n > INT32_MAX ? 0 : n;
}

bool ParseFileSize(std::string_view text, uint64_t& size) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  size = value;
  return true;
}

TControlFile::TControlFile(IFileSystem& files, const std::string& path)
    : ini_(ReadIniFile(files, path)) {}

TControlFile TControlFile::FromText(const std::string& text) {
  return TControlFile(TIniFile::FromText(text));
}

std::string TControlFile::Text(const TControlKey& key, int32_t entry) const {
  return ini_.ReadString(SectionOf(key, entry), key.Key, "");
}

std::string TControlFile::Path(TNetUpdate& engine, const TControlKey& key, int32_t entry) const {
  return engine.ConvertPrefixes(Text(key, entry));
}

int32_t TControlFile::Integer(const TControlKey& key, int32_t entry) const {
  return ini_.ReadInteger(SectionOf(key, entry), key.Key, key.Default);
}

bool TControlFile::Boolean(const TControlKey& key, int32_t entry) const {
  return ini_.ReadBool(SectionOf(key, entry), key.Key, key.Default != 0);
}

std::string TControlFile::Text(const std::string& section, const std::string& key) const {
  return ini_.ReadString(section, key, "");
}

std::string TControlFile::Path(TNetUpdate& engine, const std::string& section,
                               const std::string& key) const {
  return engine.ConvertPrefixes(Text(section, key));
}

int32_t TControlFile::Integer(const std::string& section, const std::string& key,
                              int32_t def) const {
  return ini_.ReadInteger(section, key, def);
}

bool TControlFile::Boolean(const std::string& section, const std::string& key, bool def) const {
  return ini_.ReadBool(section, key, def);
}

std::optional<int32_t> TControlFile::Count() const {
  const std::string text = Text(keys::kFilesCount);
  if (text.empty()) return std::nullopt;
  return StrToInt(text);
}

TFileChecksum TControlFile::Checksum(int32_t entry) const {
  TFileChecksum checksum;
  if (const std::string text = Text(keys::kFileSha256, entry); !text.empty()) {
    TSha256Digest digest{};
    if (ParseHexDigest(text, digest)) {
      checksum.Sha256 = digest;
    } else {
      checksum.Malformed = true;
    }
  }
  if (const std::string text = Text(keys::kFileSize, entry); !text.empty()) {
    uint64_t size = 0;
    if (ParseFileSize(text, size)) {
      checksum.Size = size;
    } else {
      checksum.Malformed = true;
    }
  }
  return checksum;
}

bool TControlFile::HasFileList() const {
  return !Text(keys::kFilesCount).empty();
}

int32_t TControlFile::HighestFileEntry() const {
  int64_t highest = 0;
  for (const TIniFile::TSection& section : ini_.Sections())
    highest = std::max(highest, FileEntryNumber(section.Name));
  return static_cast<int32_t>(highest);
}

}  // namespace zen
