/*
 * Turns directory trees and a tab-separated list of times into maps keyed by UTF-8 file name, so
 * that tests can compare an extraction with its reference directly.
 */
#include "tests/win32/archive_files.h"

#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace zen::test {

namespace fs = std::filesystem;

fs::path Utf8Path(const std::string& text) {
  // A path built from char8_t text is read as UTF-8; from plain char, Windows would use the ANSI
  // code page.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Archive(const std::string& name) {
  return std::string(ZEN_ARCHIVES) + "/" + name;
}

std::string Fixture(const std::string& name) {
  return std::string(ZEN_CAB_FIXTURES) + "/" + name;
}

std::map<std::string, std::string> TreeOf(const fs::path& root, bool withDirectories) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Only the directory's own entry is skipped; the iterator still descends into it.
    if (entry.is_directory() && !withDirectories) continue;
    std::string name = Utf8Of(fs::relative(entry.path(), root));
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    tree[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
  }
  return tree;
}

std::map<std::string, std::pair<uint16_t, uint16_t>> StoredTimes() {
  std::map<std::string, std::pair<uint16_t, uint16_t>> times;
  std::ifstream in(Utf8Path(Archive("times.txt")));
  std::string line;
  // If the list cannot be opened, the loop never runs and the map comes back empty.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    unsigned date = 0;
    unsigned time = 0;
    // Reading up to the tab keeps blanks inside a name.
    std::getline(fields, name, '\t');
    fields >> date >> time;
    times[name] = {static_cast<uint16_t>(date), static_cast<uint16_t>(time)};
  }
  return times;
}

}  // namespace zen::test
