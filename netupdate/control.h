// The reader of an update control file: every key the engine reads, with its type, default and
// prefix conversion, over TIniFile (formats/ini.h: case-insensitive names, trimmed and
// unquoted values, 2047-character cut, duplicate sections merged with the first key winning).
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
//
// Each typed read is a fresh lookup, so the caller decides the order of reads and of the
// OnConvertPrefix calls they raise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "formats/ini.h"

namespace zen {

class TNetUpdate;

enum TControlType { ctText, ctPath, ctInteger, ctBoolean, ctVersion, ctDate, ctCount };

// One key of the format. For the keys of a file entry Section is "file" and stands for every
// section "file1", "file2", ...
struct TControlKey {
  std::string_view Section;
  std::string_view Key;
  TControlType Type;
  int32_t Default;  // for Integer and Boolean keys; 0 otherwise
};

// The keys of the fixed sections ([update], [custom], [application], [action], [files]) in the
// order a run reads them, and the keys of one file entry.
std::span<const TControlKey> ControlKeys();
std::span<const TControlKey> FileEntryKeys();
// The name of a type as a publisher reads it ("Path text", "Count", ...).
std::string_view ControlTypeName(TControlType type);

// "file" followed by n in decimal without leading zeros: the section of file entry n.
std::string FileSection(int32_t n);

class TControlFile {
 public:
  // Reads the file at path (engine paths with backslashes are fine). A missing or unreadable
  // file reads as an empty one, whose every key gives its default.
  explicit TControlFile(const std::string& path);
  static TControlFile FromText(const std::string& text);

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

  const TIniFile& Ini() const { return ini_; }

 private:
  explicit TControlFile(TIniFile ini) : ini_(std::move(ini)) {}
  TIniFile ini_;
};

}  // namespace zen
