// The archives that make_archives.py made at build time and the committed cabinet fixtures, as
// the Windows archive tests reach them through drive Z:, and the trees they are compared with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace zen::test {

// A path from UTF-8 text, and back.
std::filesystem::path Utf8Path(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);

std::string Archive(const std::string& name);  // ZEN_ARCHIVES/name
std::string Fixture(const std::string& name);  // ZEN_CAB_FIXTURES/name

// Every file below root by its name as a cabinet stores it (backslashes), with its contents;
// with withDirectories, every directory too, as "<dir>".
std::map<std::string, std::string> TreeOf(const std::filesystem::path& root,
                                          bool withDirectories = false);

// The stored MS-DOS date and time of every file of the made cabinets (times.txt).
std::map<std::string, std::pair<uint16_t, uint16_t>> StoredTimes();

}  // namespace zen::test
