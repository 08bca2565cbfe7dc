#include "platform/ini.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/dirs.h"
#include "platform/intconv.h"

namespace zen {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string IndexKey(const std::string& section, const std::string& key) {
  return Lower(section) + '\0' + Lower(key);
}

std::string CutValue(std::string v) {
  if (v.size() > kIniMaxValue) v.resize(kIniMaxValue);
  return v;
}

// Reads at most kIniMaxFileSize bytes; an unreadable file reads as empty.
std::string ReadBounded(const std::string& path) {
  std::string data;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buf[65536];
  while (data.size() < kIniMaxFileSize) {
    const std::size_t want = std::min(sizeof buf, kIniMaxFileSize - data.size());
    const ssize_t got = ::read(fd, buf, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    data.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return data;
}

}  // namespace

TIniFile::TIniFile(const std::string& path) {
  Parse(ReadBounded(path));
}

TIniFile TIniFile::FromText(const std::string& text) {
  TIniFile ini;
  ini.Parse(text.size() > kIniMaxFileSize ? text.substr(0, kIniMaxFileSize) : text);
  return ini;
}

void TIniFile::Parse(const std::string& text) {
  std::string_view rest(text);
  // Editors that save UTF-8 may put a byte-order mark first; it would otherwise hide the
  // first section line.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  int lineNo = 0;
  bool inSection = false;
  while (!rest.empty()) {
    ++lineNo;
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
      line = line.substr(0, nul);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first == line.size() || line[first] == ';') continue;

    if (line[first] == '[') {
      std::string_view inner = line.substr(first + 1);
      inner = inner.substr(0, inner.find(']'));
      TSection section;
      section.Name = Trim(inner);
      section.Line = lineNo;
      sectionIndex_.emplace(Lower(section.Name), sections_.size());
      sections_.push_back(std::move(section));
      inSection = true;
      continue;
    }
    if (!inSection) continue;

    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    TSection& section = sections_.back();
    index_.emplace(IndexKey(section.Name, key),
                   std::make_pair(sections_.size() - 1, section.Entries.size()));
    section.Entries.push_back(TEntry{std::move(key), CutValue(std::move(value)), lineNo});
  }
}

const TIniFile::TEntry* TIniFile::Find(const std::string& section, const std::string& key) const {
  const auto it = index_.find(IndexKey(section, key));
  if (it == index_.end()) return nullptr;
  return &sections_[it->second.first].Entries[it->second.second];
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const TEntry* e = Find(section, key);
  return e ? e->Value : CutValue(defaultValue);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  const TEntry* e = Find(section, key);
  return e ? StrToIntDef(e->Value, defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  const TEntry* e = Find(section, key);
  int32_t v = 0;
  if (!e || !TryStrToInt(e->Value, v)) return defaultValue;
  return v != 0;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return sectionIndex_.count(Lower(section)) != 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Find(section, key) != nullptr;
}

}  // namespace zen
