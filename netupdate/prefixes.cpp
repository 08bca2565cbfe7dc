// {NAME} prefixes in control-file values and the small path helpers.
#include <string>

#include "netupdate/netupdate.h"
#include "platform/dirs.h"

namespace zen {

namespace {

// A value that holds the prefix that produced it (a current directory named "{APP}") would be
// inserted and rescanned without end. One conversion therefore replaces at most this many
// prefixes; after that the scan stops replacing and the rest of the text stays as it is.
constexpr int kMaxPrefixReplacements = 256;

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::string TNetUpdate::ConvertPrefixes(const std::string& text) {
  std::string path = text;
  if (OnConvertPrefix) OnConvertPrefix(*this, path);

  int replacements = 0;
  std::size_t open = std::string::npos;
  // path.size() is re-read at every step: replacements change the length.
  for (std::size_t i = 0; i < path.size() && replacements < kMaxPrefixReplacements;) {
    const char c = path[i];
    if (open == std::string::npos && c == '{') {
      open = i;
    } else if (open != std::string::npos && c == '}') {
      const std::string name = UpperAscii(path.substr(open + 1, i - open - 1));
      std::string value;
      GetPrefixPath(name, value);
      const std::size_t start = open;
      open = std::string::npos;
      if (!value.empty()) {
        path.replace(start, i - start + 1, value);
        ++replacements;
        i = start;  // rescan the inserted value
        continue;
      }
    }
    ++i;
  }
  return path;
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
