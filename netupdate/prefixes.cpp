// {NAME} prefixes in control-file values and the small path helpers.
#include <cstddef>
#include <string>
#include <vector>

#include "formats/ascii.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"

namespace zen {

namespace {

// A value that holds the prefix that produced it (a current directory named "{APP}") would be
// inserted and rescanned without end. One conversion therefore replaces at most this many
// prefixes; after that the scan stops replacing and the rest of the text stays as it is.
constexpr int kMaxPrefixReplacements = 256;

// The conversion of ConvertPrefixes. With inserted given, it receives one flag per character
// of the result: true where the character comes from an inserted prefix value.
std::string ReplacePrefixes(TNetUpdate& nu, const std::string& text, std::vector<bool>* inserted) {
  std::string path = text;
  if (nu.OnConvertPrefix) nu.OnConvertPrefix(nu, path);
  if (inserted != nullptr) inserted->assign(path.size(), false);

  int replacements = 0;
  std::size_t open = std::string::npos;
  // path.size() is re-read at every step: replacements change the length.
  for (std::size_t i = 0; i < path.size() && replacements < kMaxPrefixReplacements;) {
    const char c = path[i];
    if (open == std::string::npos && c == '{') {
      open = i;
    } else if (open != std::string::npos && c == '}') {
      const std::string name = AsciiUpper(path.substr(open + 1, i - open - 1));
      std::string value;
      nu.GetPrefixPath(name, value);
      const std::size_t start = open;
      open = std::string::npos;
      if (!value.empty()) {
        path.replace(start, i - start + 1, value);
        if (inserted != nullptr) {
          const auto at = inserted->begin() + static_cast<std::ptrdiff_t>(start);
          inserted->erase(at, at + static_cast<std::ptrdiff_t>(i - start + 1));
          inserted->insert(inserted->begin() + static_cast<std::ptrdiff_t>(start), value.size(),
                           true);
        }
        ++replacements;
        i = start;  // rescan the inserted value
        continue;
      }
    }
    ++i;
  }
  return path;
}

// The end of a command-line argument that a path runs into: a blank outside double quotes, or
// a double quote.
bool EndsArgument(char c, bool quoted) {
  return c == '"' || (!quoted && (c == ' ' || c == '\t'));
}

}  // namespace

std::string TNetUpdate::ConvertPrefixes(const std::string& text) {
  return ReplacePrefixes(*this, text, nullptr);
}

std::string TNetUpdate::ConvertCommandPrefixes(const std::string& text) {
  std::vector<bool> inserted;
  const std::string line = ReplacePrefixes(*this, text, &inserted);
  std::string out;
  out.reserve(line.size());
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    if (!inserted[i]) {
      if (line[i] == '"') quoted = !quoted;
      out += line[i++];
      continue;
    }
    // An inserted value and the rest of its argument form one path.
    std::size_t end = i;
    while (end < line.size() && (inserted[end] || !EndsArgument(line[end], quoted))) ++end;
    out += DisplayPath(line.substr(i, end - i));
    i = end;
  }
  return out;
}

void TNetUpdate::GetPrefixPath(const std::string& name, std::string& value) {
  const ISystemDirs* dirs = platform_.Dirs;
  if (!dirs) return;
  if (name == "WIN") {
    value = NormalizeDirectory(dirs->WindowsDirectory());
  } else if (name == "APP") {
    value = NormalizeDirectory(dirs->CurrentDirectory());
  } else if (name == "TMP") {
    value = NormalizeDirectory(GetTempDirectory(*dirs));
  }
}

std::string TNetUpdate::ExtractURLFileName(const std::string& url) const {
  const std::size_t last = url.find_last_of("/\\");
  return last == std::string::npos ? url : url.substr(last + 1);
}

std::string AddBackslash(const std::string& directory) {
  if (!directory.empty() && directory.back() != '\\') return directory + '\\';
  return directory;
}

std::string NormalizeDirectory(const std::string& directory) {
  const std::string d = AddBackslash(directory);
  if (d.size() > 3 && d[1] == ':') return d.substr(0, d.size() - 1);
  return d + '.';
}

std::string GetTempDirectory(const ISystemDirs& dirs) {
  return AddBackslash(dirs.TempPath());
}

}  // namespace zen
