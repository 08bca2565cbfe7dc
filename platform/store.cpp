// The per-user store's portable half: key paths, the tree of keys and its text form, and the
// in-memory store. The file-backed store of each system builds on these.
#include "platform/store.h"

#include <string_view>

#include "formats/ascii.h"

namespace zen {

namespace {

// The levels are expected to be non-empty, as SplitKeyPath returns them: an empty first level
// would get no separator after it.
std::string JoinLevels(const std::vector<std::string>& levels) {
  std::string out;
  for (const std::string& l : levels) {
    if (!out.empty()) out += '\\';
    out += l;
  }
  return out;
}

const char kHex[] = "0123456789ABCDEF";

// Appends c as two upper-case hexadecimal digits.
void AppendHex(std::string& out, unsigned char c) {
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// The byte written as two hexadecimal digits at s[i] and s[i + 1]; -1 when they are not there.
int HexByteAt(std::string_view s, std::size_t i) {
  // Both digits must lie inside s, so an escape cut off by the end of the text gives -1 and the
  // callers keep its characters. For "3D" the result is 3 * 16 + 13 = 61, the '='.
  if (i + 1 >= s.size()) return -1;
  const int high = HexDigitValue(s[i]);
  const int low = HexDigitValue(s[i + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

std::string EscapeText(const std::string& s, bool isName) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is doubled so that a literal backslash followed by 'n' does not come back as a
    // line break.
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (IsControl(c) || (isName && (ch == '=' || ch == '[' || ch == ';'))) {
      out += "\\x";
      AppendHex(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'x' && HexByteAt(s, i + 1) >= 0) {
      out += static_cast<char>(HexByteAt(s, i + 1));
      // Steps onto the second digit; the loop's ++i then moves past it. In "\x3D" i goes from 1
      // (the 'x') to 3.
      i += 2;
    } else {
      // Covers the doubled backslash, and also unknown or incomplete escapes, which lose only
      // their backslash.
      out += e;
    }
  }
  return out;
}

std::string EscapeLevel(const std::string& level) {
  std::string out;
  for (const char ch : level) {
    const auto c = static_cast<unsigned char>(ch);
    // '%' is escaped because it introduces the escapes: "50%]" becomes "50%25%5D".
    if (IsControl(c) || ch == ']' || ch == '%') {
      out += '%';
      AppendHex(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeLevel(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hexadecimal digits after it stays literal, so a hand-typed "100%"
    // survives.
    if (s[i] == '%' && HexByteAt(s, i + 1) >= 0) {
      out += static_cast<char>(HexByteAt(s, i + 1));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitKeyPath(const std::string& keyPath) {
  std::vector<std::string> levels;
  std::string current;
  for (const char c : keyPath) {
    if (c == '\\') {
      if (!current.empty()) levels.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is cleared before the next level is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) levels.push_back(std::move(current));
  return levels;
}

bool TStoreTree::Create(const std::vector<std::string>& levels) {
  bool added = false;
  std::vector<std::string> prefix;
  for (const std::string& level : levels) {
    prefix.push_back(level);
    // Each pass looks up one longer prefix, so parents are always handled before their children.
    const std::string id = AsciiLower(JoinLevels(prefix));
    if (Keys.count(id) == 0) {
      // A new level below an existing one keeps the parent's spelling.
      std::string path = level;
      if (prefix.size() > 1) {
        std::vector<std::string> parent(prefix.begin(), prefix.end() - 1);
        // The parent was found or added in the previous pass, so this lookup inserts nothing. With
        // "Software" present, creating "SOFTWARE\Zentrel" stores the path "Software\Zentrel" under
        // the id "software\zentrel".
        path = Keys[AsciiLower(JoinLevels(parent))].Path + '\\' + level;
      }
      Keys[id].Path = path;
      added = true;
    }
  }
  return added;
}

std::optional<std::string> TStoreTree::Read(const std::vector<std::string>& levels,
                                            const std::string& name) const {
  const auto key = Keys.find(AsciiLower(JoinLevels(levels)));
  if (key == Keys.end()) return std::nullopt;
  const auto value = key->second.Values.find(AsciiLower(name));
  if (value == key->second.Values.end()) return std::nullopt;
  return value->second.second;
}

bool TStoreTree::Write(const std::vector<std::string>& levels, const std::string& name,
                       const std::string& value) {
  bool changed = Create(levels);
  auto& values = Keys[AsciiLower(JoinLevels(levels))].Values;
  auto it = values.find(AsciiLower(name));
  if (it == values.end()) {
    values.emplace(AsciiLower(name), std::make_pair(name, value));
    return true;
  }
  // Values are compared exactly, so "On" to "on" is a change. The name keeps the spelling of its
  // first write.
  if (it->second.second != value) {
    it->second.second = value;
    changed = true;
  }
  return changed;
}

std::string TStoreTree::Serialize() const {
  std::string out = "; Per-user settings of Zentrel. Written by the program; keep the format.\n";
  // Both maps iterate in sorted order, which makes the text independent of the order of writes. A
  // key without values still gets its header line and so survives a round trip.
  for (const auto& [id, key] : Keys) {
    out += '[';
    bool first = true;
    for (const std::string& level : SplitKeyPath(key.Path)) {
      if (!first) out += '\\';
      out += EscapeLevel(level);
      first = false;
    }
    out += "]\n";
    for (const auto& [lower, nv] : key.Values) {
      out += EscapeText(nv.first, true) + '=' + EscapeText(nv.second, false) + '\n';
    }
  }
  return out;
}

TStoreTree TStoreTree::Parse(const std::string& text) {
  TStoreTree tree;
  std::vector<std::string> current;
  bool inKey = false;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Accepts CRLF line ends. A carriage return belonging to a value is not lost here, since
    // Serialize writes it as \r.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.rfind(']');
      // Reset before the header is checked, so values below a malformed header are skipped instead
      // of landing in the previous key.
      inKey = false;
      if (close == std::string_view::npos || close == 0) continue;
      current.clear();
      for (const std::string& level : SplitKeyPath(std::string(line.substr(1, close - 1)))) {
        current.push_back(UnescapeLevel(level));
      }
      if (current.empty()) continue;
      tree.Create(current);
      inKey = true;
      continue;
    }
    // The first '=' separates: "a\x3Db=c=d" gives the name "a=b" and the value "c=d".
    const std::size_t eq = line.find('=');
    if (!inKey || eq == std::string_view::npos || eq == 0) continue;
    // Going through Write means a repeated name, in any ASCII case, takes the value of its last
    // line.
    tree.Write(current, UnescapeText(line.substr(0, eq)), UnescapeText(line.substr(eq + 1)));
  }
  return tree;
}

void TMemoryUserStore::OpenKey(const std::string& keyPath) {
  // A path without levels, such as "" or a single backslash, creates nothing.
  tree_.Create(SplitKeyPath(keyPath));
}

std::optional<std::string> TMemoryUserStore::ReadString(const std::string& keyPath,
                                                        const std::string& name) {
  return tree_.Read(SplitKeyPath(keyPath), name);
}

void TMemoryUserStore::WriteString(const std::string& keyPath, const std::string& name,
                                   const std::string& value) {
  // Write's result is dropped because this store has no file to bring up to date.
  tree_.Write(SplitKeyPath(keyPath), name, value);
}

}  // namespace zen
