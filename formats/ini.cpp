#include "formats/ini.h"

#include <algorithm>

#include "formats/ascii.h"
#include "formats/intconv.h"

namespace zen {

namespace {

// ---- Lines ------------------------------------------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

struct TLine {
  std::string_view Text;  // the meaningful text: up to a NUL, without the line end
  std::size_t Next;       // where the next line starts
};

TLine LineAt(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
  if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos) {
    line = line.substr(0, nul);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return {line, nl == std::string_view::npos ? text.size() : nl + 1};
}

enum TLineKind { lkOther, lkSection, lkEntry };

struct TParsed {
  TLineKind Kind = lkOther;
  std::size_t At = 0;     // in the line: the '[' of a section, the first character of a key
  std::string_view Name;  // section name or key
  std::string_view Value;
};

// Every name and value is a part of its line, so the object keeps offsets only and parses a
// line again when a caller asks for it; this is the one place that knows the line syntax.
TParsed ParseLine(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size() || line[first] == ';') return {};
  // A section line runs from its '[' to the last ']' of the line; what follows that is
  // ignored. A '[' without a ']' after it starts no section: such a line is read as any other.
  if (line[first] == '[') {
    const std::size_t close = line.rfind(']');
    if (close != std::string_view::npos) {
      return {lkSection, first, Trim(line.substr(first + 1, close - first - 1)), {}};
    }
  }
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view key = Trim(line.substr(0, eq));
  if (key.empty()) return {};
  std::string_view value = Trim(line.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return {lkEntry, first, key, value.substr(0, kIniMaxValue)};
}

// The line whose section '[' or key starts at pos.
TParsed ParseAt(std::string_view text, std::size_t pos) {
  return ParseLine(LineAt(text, pos).Text);
}

// Calls f(parsed, offset of the line) for every section line and every key line inside a
// section, in file order.
template <class TFunc>
void Walk(std::string_view text, const TFunc& f) {
  // Editors that save UTF-8 may put a byte-order mark first; it would otherwise hide the
  // first section line.
  std::size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  bool inSection = false;
  while (pos < text.size()) {
    const TLine line = LineAt(text, pos);
    const TParsed parsed = ParseLine(line.Text);
    if (parsed.Kind == lkSection) inSection = true;
    if (parsed.Kind == lkSection || (parsed.Kind == lkEntry && inSection)) f(parsed, pos);
    pos = line.Next;
  }
}

// ---- Names without regard to ASCII case ----------------------------------------------------

bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoreAsciiCase(a, b);
}

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// FNV-1a over the lower-cased bytes, continuing from h.
uint64_t HashName(uint64_t h, std::string_view s) {
  for (const char c : s) {
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= kFnvPrime;
  }
  return h;
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

uint64_t SectionHash(std::string_view section) {
  return Mix(HashName(kFnvOffset, section));
}

// A NUL between the names: no name holds one.
uint64_t EntryHash(uint64_t sectionState, std::string_view key) {
  return Mix(HashName(sectionState * kFnvPrime, key));
}

// ---- Slot tables -------------------------------------------------------------------------------
// A slot holds a reference (never 0) in its low kRefBits and the top bits of the reference's
// hash above them, so most probes that meet another name end without parsing its line.

constexpr unsigned kRefBits = 23;
constexpr uint32_t kRefMask = (1u << kRefBits) - 1;
static_assert(kIniMaxFileSize <= (std::size_t{1} << kRefBits), "offsets must fit a slot");

std::size_t FirstSlot(uint64_t hash, std::size_t slots) {
  return static_cast<std::size_t>(((hash & 0xFFFFFFFFu) * slots) >> 32);
}

uint32_t Tag(uint64_t hash) {
  return static_cast<uint32_t>(hash >> (64 - (32 - kRefBits))) << kRefBits;
}

// The reference with this hash that same() accepts, or 0.
template <class TSame>
uint32_t FindRef(const std::vector<uint32_t>& slots, uint64_t hash, const TSame& same) {
  if (slots.empty()) return 0;
  const uint32_t tag = Tag(hash);
  for (std::size_t i = FirstSlot(hash, slots.size());; i = i + 1 == slots.size() ? 0 : i + 1) {
    const uint32_t v = slots[i];
    if (v == 0) return 0;
    if ((v & ~kRefMask) == tag && same(v & kRefMask)) return v & kRefMask;
  }
}

// Stores ref unless same() accepts a reference already there; true when stored. The caller
// keeps a slot free.
template <class TSame>
bool AddRef(std::vector<uint32_t>& slots, uint64_t hash, uint32_t ref, const TSame& same) {
  const uint32_t tag = Tag(hash);
  for (std::size_t i = FirstSlot(hash, slots.size());; i = i + 1 == slots.size() ? 0 : i + 1) {
    uint32_t& v = slots[i];
    if (v == 0) {
      v = tag | ref;
      return true;
    }
    if ((v & ~kRefMask) == tag && same(v & kRefMask)) return false;
  }
}

}  // namespace

TIniFile TIniFile::FromText(std::string text) {
  TIniFile ini;
  if (text.size() > kIniMaxFileSize) text.resize(kIniMaxFileSize);
  ini.text_ = std::move(text);
  ini.Parse();
  return ini;
}

void TIniFile::Parse() {
  // Counted first, so that the section list and the key table are allocated once, at their
  // final size.
  std::size_t sectionCount = 0;
  std::size_t entryCount = 0;
  Walk(text_,
       [&](const TParsed& p, std::size_t) { ++(p.Kind == lkSection ? sectionCount : entryCount); });
  sections_.reserve(sectionCount);
  // Room for as many distinct section names as there are section lines, up to one for every
  // 16 bytes (a quarter of the text's size in slots); beyond that the table grows with the names
  // met, so that thousands of repeats of one section cost no table of their size.
  const std::size_t names = std::min(sectionCount, text_.size() / 16);
  sectionSlots_.assign(names == 0 ? 0 : names + names / 3 + 2, 0);
  entrySlots_.assign(entryCount == 0 ? 0 : entryCount + entryCount / 2 + 1, 0);

  std::string_view section;
  uint64_t sectionState = 0;
  bool reading = false;  // the current section line is the first of its name
  Walk(text_, [&](const TParsed& p, std::size_t line) {
    const auto at = static_cast<uint32_t>(line + p.At);
    if (p.Kind == lkSection) {
      sections_.push_back(at);
      // A section without a name is never read, and a later section of a name already met
      // adds nothing to the first: its keys are not stored.
      reading = !p.Name.empty() && AddSection(static_cast<uint32_t>(sections_.size() - 1), p.Name);
      section = p.Name;
      sectionState = HashName(kFnvOffset, section);
      return;
    }
    if (!reading) return;
    // The first occurrence of a key in its section wins: later ones are not stored.
    (void)AddRef(entrySlots_, EntryHash(sectionState, p.Name), at, [&](uint32_t other) {
      return SameName(ParseAt(text_, other).Name, p.Name) &&
             SameName(SectionNameOfEntry(other), section);
    });
  });
}

// Records the first section line of a name (true) and keeps the table at most three quarters
// full: it grows when a file has more distinct names than Parse made room for.
bool TIniFile::AddSection(uint32_t index, std::string_view name) {
  if ((sectionNames_ + 1) * 4 > sectionSlots_.size() * 3) GrowSectionSlots();
  const bool added = AddRef(sectionSlots_, SectionHash(name), index + 1, [&](uint32_t ref) {
    return SameName(SectionName(sections_[ref - 1]), name);
  });
  if (added) ++sectionNames_;
  return added;
}

void TIniFile::GrowSectionSlots() {
  std::vector<uint32_t> slots(std::max<std::size_t>(16, sectionSlots_.size() * 2), 0);
  for (const uint32_t v : sectionSlots_) {
    if (v == 0) continue;
    const uint32_t ref = v & kRefMask;
    const uint64_t hash = SectionHash(SectionName(sections_[ref - 1]));
    (void)AddRef(slots, hash, ref, [](uint32_t) { return false; });
  }
  sectionSlots_.swap(slots);
}

std::string_view TIniFile::SectionName(uint32_t bracket) const {
  return ParseAt(text_, bracket).Name;
}

std::string_view TIniFile::SectionNameOfEntry(uint32_t key) const {
  // Every stored key follows a section line: the last one before it.
  const auto it = std::upper_bound(sections_.begin(), sections_.end(), key);
  return SectionName(*(it - 1));
}

uint32_t TIniFile::FindKey(std::string_view section, std::string_view key) const {
  const uint64_t hash = EntryHash(HashName(kFnvOffset, section), key);
  return FindRef(entrySlots_, hash, [&](uint32_t other) {
    return SameName(ParseAt(text_, other).Name, key) &&
           SameName(SectionNameOfEntry(other), section);
  });
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
  const uint32_t at = FindKey(section, key);
  if (at != 0) return std::string(ParseAt(text_, at).Value);
  return defaultValue.substr(0, kIniMaxValue);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
  const uint32_t at = FindKey(section, key);
  return at != 0 ? StrToIntDef(std::string(ParseAt(text_, at).Value), defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const uint32_t at = FindKey(section, key);
  int32_t v = 0;
  if (at == 0 || !TryStrToInt(std::string(ParseAt(text_, at).Value), v)) return defaultValue;
  return v != 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindRef(sectionSlots_, SectionHash(section), [&](uint32_t ref) {
           return SameName(SectionName(sections_[ref - 1]), section);
         }) != 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != 0;
}

// ---- Lists -------------------------------------------------------------------------------------

TIniFile::TEntryList::TIterator::TIterator(std::string_view text, std::size_t pos, int line)
    : text_(text) {
  Seek(pos, line);
}

void TIniFile::TEntryList::TIterator::Seek(std::size_t pos, int line) {
  for (; pos < text_.size(); ++line) {
    const TLine l = LineAt(text_, pos);
    const TParsed p = ParseLine(l.Text);
    if (p.Kind == lkSection) break;
    if (p.Kind == lkEntry) {
      entry_ = TEntry{p.Name, p.Value, line};
      next_ = l.Next;
      return;
    }
    pos = l.Next;
  }
  next_ = std::string_view::npos;
  entry_ = TEntry{};
}

TIniFile::TEntryList::TIterator& TIniFile::TEntryList::TIterator::operator++() {
  Seek(next_, entry_.Line + 1);
  return *this;
}

std::size_t TIniFile::TEntryList::size() const {
  return static_cast<std::size_t>(std::distance(begin(), end()));
}

TIniFile::TEntry TIniFile::TEntryList::operator[](std::size_t i) const {
  TIterator it = begin();
  while (i-- > 0) ++it;
  return *it;
}

namespace {

int LinesBefore(std::string_view text, std::size_t from, std::size_t to) {
  return static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                     text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

}  // namespace

TIniFile::TSection TIniFile::TSectionList::Make(std::size_t index, int line) const {
  const uint32_t bracket = ini_->sections_[index];
  const TLine l = LineAt(ini_->text_, bracket);
  return TSection{std::string(ParseLine(l.Text).Name), line,
                  TEntryList(ini_->text_, l.Next, line + 1)};
}

TIniFile::TSectionList::TIterator TIniFile::TSectionList::begin() const {
  if (empty()) return end();
  return TIterator(ini_, 0, 1 + LinesBefore(ini_->text_, 0, ini_->sections_[0]));
}

TIniFile::TSection TIniFile::TSectionList::TIterator::operator*() const {
  return TSectionList(ini_).Make(index_, line_);
}

TIniFile::TSectionList::TIterator& TIniFile::TSectionList::TIterator::operator++() {
  const std::vector<uint32_t>& s = ini_->sections_;
  if (++index_ < s.size()) line_ += LinesBefore(ini_->text_, s[index_ - 1], s[index_]);
  return *this;
}

TIniFile::TSection TIniFile::TSectionList::operator[](std::size_t i) const {
  return Make(i, 1 + LinesBefore(ini_->text_, 0, ini_->sections_[i]));
}

}  // namespace zen
