// Reading INI text with the semantics of the platform's private-profile functions.
//
// - Section and key names are matched without regard to case (ASCII).
// - Blanks (spaces and tabs) around names and values are dropped; a value enclosed in one pair
//   of matching single or double quotes is read without them.
// - A value is cut to its first 2047 characters.
// - A missing file, section or key gives the caller's default. Reading never fails and never
//   changes the file.
// - A line whose first non-blank character is ';' is a comment. A line without '=' inside a
//   section, a line with an empty key name, and key lines before the first section are
//   ignored. A section line is '[' (after blanks) then the name up to the last ']' of the
//   line; a '[' line without ']' starts no section and is read as any other line.
// - Only the first section of a name is read, and within it the first occurrence of a key
//   wins; a section without a name is never read. These are the private-profile functions'
//   own rules. Sections() still lists every section line in file order, so that a tool can
//   point at the ignored ones.
// - A UTF-8 byte-order mark at the start of the file is skipped.
// - Lines end with LF or CRLF. A NUL byte ends the meaningful text of its line (values are C
//   strings on the system this format comes from); the rest of that line is ignored.
// - At most kIniMaxFileSize bytes of a file are read; the rest is ignored.
//
// The object keeps the text it read and, beside it, only where each section line and each
// winning key is: every name and value is a part of its line, found again when asked for. A
// file costs about its own size plus a few bytes for each section and key line (bench/ini).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace zen {

constexpr std::size_t kIniMaxValue = 2047;
constexpr std::size_t kIniMaxFileSize = 8u << 20;  // bytes read from one file

class TIniFile {
 public:
  // Parses the given text as the contents of an INI file; only its first kIniMaxFileSize bytes
  // count. Reading a file is the platform's part (platform/ini.h ReadIniFile).
  static TIniFile FromText(std::string text);

  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& defaultValue) const;
  // Integer value by the lenient conversion of intconv.h; the default when missing or not a
  // number.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  // Read as an integer: 0 is false, any other integer true; the default otherwise.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // Everything read, for tools that report on a whole file: each section occurrence with its
  // keys in file order, with the 1-based line number of each. The lists are made on the fly
  // from the text: elements are values, and the views in them (and the lists themselves) are
  // valid while this object lives and is not moved from.
  struct TEntry {
    std::string_view Key;
    std::string_view Value;  // already cut to kIniMaxValue
    int Line = 0;
  };
  class TEntryList;
  class TSectionList;
  struct TSection;
  TSectionList Sections() const;

 private:
  TIniFile() = default;
  void Parse();
  bool AddSection(uint32_t index, std::string_view name);  // false: the name was met before
  void GrowSectionSlots();
  std::string_view SectionName(uint32_t bracket) const;
  std::string_view SectionNameOfEntry(uint32_t key) const;
  uint32_t FindKey(std::string_view section, std::string_view key) const;  // offset, or 0

  std::string text_;                // the bytes read, at most kIniMaxFileSize
  std::vector<uint32_t> sections_;  // offset of the '[' of every section line, in file order
  // Open-addressing tables, each slot a reference (low bits) and part of its hash (high bits),
  // 0 when free: the first occurrence of each section name (index in sections_ + 1), and the
  // winning occurrence of each section and key (offset of the key in text_).
  std::vector<uint32_t> sectionSlots_;
  std::size_t sectionNames_ = 0;
  std::vector<uint32_t> entrySlots_;
};

// The keys of one section occurrence, in file order.
class TIniFile::TEntryList {
 public:
  class TIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const TEntry*;
    using reference = const TEntry&;
    const TEntry& operator*() const { return entry_; }
    const TEntry* operator->() const { return &entry_; }
    TIterator& operator++();
    bool operator==(const TIterator& other) const { return next_ == other.next_; }

   private:
    friend class TEntryList;
    TIterator(std::string_view text, std::size_t pos, int line);
    void Seek(std::size_t pos, int line);  // to the first key line at or after pos
    std::string_view text_;
    std::size_t next_ = std::string_view::npos;  // start of the line after the entry; npos at end
    TEntry entry_;
  };

  TIterator begin() const { return TIterator(text_, first_, line_); }
  TIterator end() const { return TIterator({}, std::string_view::npos, 0); }
  bool empty() const { return begin() == end(); }
  std::size_t size() const;
  TEntry operator[](std::size_t i) const;  // walks from the first; i < size()

 private:
  friend class TIniFile;
  friend class TIniFile::TSectionList;
  TEntryList(std::string_view text, std::size_t first, int line)
      : text_(text), first_(first), line_(line) {}
  std::string_view text_;
  std::size_t first_ = 0;  // start of the line after the section line
  int line_ = 0;           // its line number
};

struct TIniFile::TSection {
  std::string Name;
  int Line = 0;
  TEntryList Entries;
};

// Every section occurrence in file order.
class TIniFile::TSectionList {
 public:
  class TIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TSection;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TSection;
    TSection operator*() const;
    TIterator& operator++();
    bool operator==(const TIterator& other) const { return index_ == other.index_; }

   private:
    friend class TSectionList;
    TIterator(const TIniFile* ini, std::size_t index, int line)
        : ini_(ini), index_(index), line_(line) {}
    const TIniFile* ini_;
    std::size_t index_;
    int line_;  // of the section at index_
  };

  TIterator begin() const;
  TIterator end() const { return TIterator(ini_, size(), 0); }
  std::size_t size() const { return ini_->sections_.size(); }
  bool empty() const { return size() == 0; }
  TSection operator[](std::size_t i) const;  // counts lines from the start; i < size()

 private:
  friend class TIniFile;
  explicit TSectionList(const TIniFile* ini) : ini_(ini) {}
  TSection Make(std::size_t index, int line) const;
  const TIniFile* ini_;
};

inline TIniFile::TSectionList TIniFile::Sections() const {
  return TSectionList(this);
}

}  // namespace zen
