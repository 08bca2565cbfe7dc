// Reading INI files with the semantics of the platform's private-profile functions.
//
// - Section and key names are matched without regard to case (ASCII).
// - Blanks (spaces and tabs) around names and values are dropped; a value enclosed in one pair
//   of matching single or double quotes is read without them.
// - A value is cut to its first 2047 characters.
// - A missing file, section or key gives the caller's default. Reading never fails and never
//   changes the file.
// - A line whose first non-blank character is ';' is a comment. A line without '=' inside a
//   section, a line with an empty key name, and key lines before the first section are
//   ignored. A section line is '[' then the name up to the first ']' (or the line's end).
// - Duplicate sections are merged, and within the merged section the first occurrence of a key
//   wins, as with the private-profile functions. Sections() still lists every occurrence in
//   file order, so that a tool can point at the ignored duplicates.
// - A UTF-8 byte-order mark at the start of the file is skipped.
// - Lines end with LF or CRLF. A NUL byte ends the meaningful text of its line (values are C
//   strings on the system this format comes from); the rest of that line is ignored.
// - At most kIniMaxFileSize bytes of a file are read; the rest is ignored. A 2047-character cut
//   applies to every stored value, so memory stays proportional to the bytes read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zen {

constexpr std::size_t kIniMaxValue = 2047;
constexpr std::size_t kIniMaxFileSize = 8u << 20;  // bytes read from one file

class TIniFile {
 public:
  // Reads the file at path (a native path, or one with backslashes: see dirs.h NativePath).
  // A missing or unreadable file behaves as an empty one.
  explicit TIniFile(const std::string& path);
  // Parses the given text as the contents of an INI file (for tests and fuzzing).
  static TIniFile FromText(const std::string& text);

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Integer value by the lenient conversion of intconv.h; the default when missing or not a
  // number.
  int32_t ReadInteger(const std::string& section, const std::string& key,
                      int32_t defaultValue) const;
  // Read as an integer: 0 is false, any other integer true; the default otherwise.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // Everything read, for tools that report on a whole file: each section with its keys in file
  // order, with the 1-based line number of each key.
  struct TEntry {
    std::string Key;
    std::string Value;
    int Line = 0;
  };
  struct TSection {
    std::string Name;
    int Line = 0;
    std::vector<TEntry> Entries;
  };
  const std::vector<TSection>& Sections() const { return sections_; }

 private:
  TIniFile() = default;
  void Parse(const std::string& text);
  const TEntry* Find(const std::string& section, const std::string& key) const;

  std::vector<TSection> sections_;
  // Lower-cased "section\0key" -> (section index, entry index) of the winning occurrence.
  std::map<std::string, std::pair<std::size_t, std::size_t>> index_;
  std::map<std::string, std::size_t> sectionIndex_;  // lower-cased name -> first occurrence
};

}  // namespace zen
