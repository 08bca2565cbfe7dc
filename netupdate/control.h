// The reader of an update control file: every key the engine reads, with its type, default and
// prefix conversion, over TIniFile (formats/ini.h: case-insensitive names, trimmed and
// unquoted values, 2047-character cut, only the first of equal sections read and the first of
// equal keys winning).
//
// Types:
//   Text      the value unchanged; default "".
//   Path      the value passed through TNetUpdate::ConvertPrefixes (which raises
//             OnConvertPrefix once per call, also for an empty value).
//   Integer   decimal or $/x/0x hexadecimal (formats/intconv.h); missing, empty or not a
//             number gives the key's default.
//   Boolean   read as Integer: 0 false, other integers true, otherwise the default.
//   Version   text of the form a,b,c,d; returned unchanged (ParseVersionString parses it).
//   Date      text; converted by the caller under the active short date format.
//   Count     [files] count: empty means "no file list"; anything else is converted strictly
//             and a non-integer throws EPlatformError(ecConvert), which ends a run.
//   Digest    a SHA-256 digest: 64 hex digits of either case (ParseHexDigest).
//   Size      a length in bytes: decimal digits only, at most 2^64 - 1 (ParseFileSize).
//
// A file entry's checksum keys (sha256, size) say what the downloaded file must be; the run
// reads them through Checksum(). expandedsha256 is the digest of a compressed file's expansion,
// written by `netupdate publish` for the tools that check an installation; a run does not read
// it. Engines that do not know these keys ignore them, so a control file that carries them
// stays readable by every launcher.
//
// Each key is named once, below (namespace keys); the tables, the run and `netupdate check`
// all use those names. Each typed read is a fresh lookup, so the caller decides the order of
// reads and of the OnConvertPrefix calls they raise.
//
// File entries: the sections [file1], [file2], ... (N in decimal without leading zeros, "file"
// in any ASCII case). A run reads entries 1 to min(count, HighestFileEntry()): entries above
// the highest section present have no url and would be skipped, so a huge count costs nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formats/ini.h"
#include "platform/files.h"
#include "trust/digest.h"

namespace zen {

class TNetUpdate;

enum TControlType {
  ctText,
  ctPath,
  ctInteger,
  ctBoolean,
  ctVersion,
  ctDate,
  ctCount,
  ctDigest,
  ctSize,
};

// One key of the format. For the keys of a file entry Section is "file" and stands for every
// section "file1", "file2", ...
struct TControlKey {
  std::string_view Section;
  std::string_view Key;
  TControlType Type;
  int32_t Default;  // for Integer and Boolean keys; 0 otherwise
};

// Every key of the format. The keys of a file entry are read with the entry's number.
namespace keys {
inline constexpr TControlKey kUpdateDate{"update", "date", ctDate, 0};
inline constexpr TControlKey kUpdateNewVersion{"update", "newversion", ctVersion, 0};
inline constexpr TControlKey kUpdateLocalVersion{"update", "localversion", ctPath, 0};
inline constexpr TControlKey kValidateMsg{"custom", "validatemsg", ctText, 0};
inline constexpr TControlKey kValidateParam{"custom", "validateparam", ctText, 0};
inline constexpr TControlKey kProcessMsg{"custom", "processmsg", ctText, 0};
inline constexpr TControlKey kProcessParam{"custom", "processparam", ctText, 0};
inline constexpr TControlKey kAppUpdate{"application", "appupdate", ctInteger, 0};
inline constexpr TControlKey kAppName{"application", "appname", ctPath, 0};
inline constexpr TControlKey kAppComps{"application", "appcomps", ctPath, 0};
inline constexpr TControlKey kMsg{"action", "msg", ctText, 0};
inline constexpr TControlKey kHtmlDlg{"action", "htmldlg", ctPath, 0};
inline constexpr TControlKey kRunBefore{"action", "runbefore", ctPath, 0};
inline constexpr TControlKey kQuery{"action", "query", ctText, 0};
inline constexpr TControlKey kUpdateURL{"action", "updateURL", ctText, 0};
inline constexpr TControlKey kAskURL{"action", "AskURL", ctBoolean, 1};
inline constexpr TControlKey kShowURL{"action", "showURL", ctPath, 0};
inline constexpr TControlKey kRunAfter{"action", "runafter", ctPath, 0};
inline constexpr TControlKey kFilesCount{"files", "count", ctCount, 0};

inline constexpr TControlKey kFileUrl{"file", "url", ctPath, 0};
inline constexpr TControlKey kFileDescr{"file", "descr", ctText, 0};
inline constexpr TControlKey kFileNewVersion{"file", "newversion", ctVersion, 0};
inline constexpr TControlKey kFileLocalVersion{"file", "localversion", ctPath, 0};
inline constexpr TControlKey kFileTargetDir{"file", "targetdir", ctPath, 0};
inline constexpr TControlKey kFileCompressed{"file", "compressed", ctInteger, 0};
inline constexpr TControlKey kFileSha256{"file", "sha256", ctDigest, 0};
inline constexpr TControlKey kFileSize{"file", "size", ctSize, 0};
inline constexpr TControlKey kFileExpandedSha256{"file", "expandedsha256", ctDigest, 0};
}  // namespace keys

// The keys of the fixed sections ([update], [custom], [application], [action], [files]) in the
// order a run reads them, and the keys of one file entry.
std::span<const TControlKey> ControlKeys();
std::span<const TControlKey> FileEntryKeys();
// The name of a type as a publisher reads it ("Path text", "Count", ...).
std::string_view ControlTypeName(TControlType type);

// "file" followed by n in decimal without leading zeros: the section of file entry n.
std::string FileSection(int32_t n);

// The entry number a section name stands for: N for "file" (any ASCII case) followed by N from
// 1 to 2147483647 in decimal without leading zeros; 0 for a name of that shape that a run never
// reads ("file0", "file01", a number beyond the range); -1 for any other name.
int64_t FileEntryNumber(std::string_view sectionName);

// A Size value: decimal digits only (no sign, no blanks, no hexadecimal), at most 2^64 - 1.
bool ParseFileSize(std::string_view text, uint64_t& size);

// What a file entry says its download must be. A key that is not set leaves its member empty;
// one that is set but does not parse marks the entry Malformed (a run then refuses the entry:
// the publisher asked for a check that cannot be made).
struct TFileChecksum {
  std::optional<TSha256Digest> Sha256;
  std::optional<uint64_t> Size;
  bool Malformed = false;

  bool Any() const { return Sha256 || Size || Malformed; }
};

class TControlFile {
 public:
  // Reads the file at path through files (engine paths with backslashes are fine). A missing or
  // unreadable file reads as an empty one, whose every key gives its default.
  TControlFile(IFileSystem& files, const std::string& path);
  static TControlFile FromText(const std::string& text);

  // Reads of a key of the format. For a file entry key (section "file") entry is N of [fileN];
  // for the other keys it is not used. Integer and Boolean keys default to the key's Default.
  std::string Text(const TControlKey& key, int32_t entry = 0) const;
  std::string Path(TNetUpdate& engine, const TControlKey& key, int32_t entry = 0) const;
  int32_t Integer(const TControlKey& key, int32_t entry = 0) const;
  bool Boolean(const TControlKey& key, int32_t entry = 0) const;
  std::string Version(const TControlKey& key, int32_t entry = 0) const { return Text(key, entry); }
  std::string Date(const TControlKey& key) const { return Text(key); }

  // Reads by section and key name.
  std::string Text(const std::string& section, const std::string& key) const;
  std::string Path(TNetUpdate& engine, const std::string& section, const std::string& key) const;
  int32_t Integer(const std::string& section, const std::string& key, int32_t def = 0) const;
  bool Boolean(const std::string& section, const std::string& key, bool def) const;
  std::string Version(const std::string& section, const std::string& key) const {
    return Text(section, key);
  }
  std::string Date(const std::string& section, const std::string& key) const {
    return Text(section, key);
  }
  // [files] count: nothing when missing or empty; the number otherwise. Throws
  // EPlatformError(ecConvert) "'<text>' is not a valid integer value" for any other text.
  std::optional<int32_t> Count() const;
  // The sha256 and size keys of [fileN].
  TFileChecksum Checksum(int32_t entry) const;
  // True when [files] count is set (not empty): the run has a file list to walk.
  bool HasFileList() const;
  // The highest N for which a [fileN] section is present (FileEntryNumber); 0 when none is.
  // One walk over the section lines.
  int32_t HighestFileEntry() const;

  const TIniFile& Ini() const { return ini_; }

 private:
  explicit TControlFile(TIniFile ini) : ini_(std::move(ini)) {}
  TIniFile ini_;
};

}  // namespace zen
