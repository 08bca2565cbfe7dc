// Helpers for the cabinet tests: cabinets made by gcab, reference trees made by cabextract,
// and whole-tree comparisons.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zen::test {

// A committed fixture from tests/data/cab.
std::filesystem::path CabFixture(const std::string& name);

// Runs gcab in `dir` to make `cabinet` from the relative `names` (MSZIP when zip). File times
// are stored as UTC wall-clock times.
void MakeCabinet(const std::filesystem::path& dir, const std::filesystem::path& cabinet,
                 const std::vector<std::string>& names, bool zip);

// cabextract's extraction of `cabinet` into `dir`; true when it reports no error.
bool CabextractInto(const std::filesystem::path& cabinet, const std::filesystem::path& dir);

// Every entry below `dir`: files map to their contents (a size and hash when longer than 64
// bytes), directories to "<dir>".
std::map<std::string, std::string> TreeOf(const std::filesystem::path& dir);

// Number of descriptors this process holds open.
int OpenDescriptors();

}  // namespace zen::test
