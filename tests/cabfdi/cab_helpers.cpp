#include "tests/cabfdi/cab_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/test_support.h"

namespace zen::test {

namespace fs = std::filesystem;

fs::path CabFixture(const std::string& name) {
  return fs::path(ZEN_CAB_FIXTURES) / name;
}

void MakeCabinet(const fs::path& dir, const fs::path& cabinet,
                 const std::vector<std::string>& names, bool zip) {
  std::vector<std::string> argv = {"gcab", "-c"};
  if (zip) {
    argv.push_back("-z");
  }
  argv.push_back(cabinet.string());
  argv.insert(argv.end(), names.begin(), names.end());
  TRunResult r = RunProgram(argv, {}, {{"TZ", "UTC"}}, dir);
  if (r.ExitCode != 0) {
    throw std::runtime_error("gcab failed: " + r.Err);
  }
}

bool CabextractInto(const fs::path& cabinet, const fs::path& dir) {
  fs::create_directories(dir);
  TRunResult r = RunProgram({"cabextract", "-q", "-d", dir.string(), cabinet.string()});
  return r.ExitCode == 0;
}

std::map<std::string, std::string> TreeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) {
      tree[name] = "<dir>";
      continue;
    }
    // Long contents are summarised so that a failed comparison stays readable.
    std::string contents = ReadFile(entry.path());
    if (contents.size() > 64) {
      // Appended piece by piece: GCC 12 at -O2 warns wrongly (-Wrestrict) on the chained '+'.
      std::string summary = "<";
      summary.append(std::to_string(contents.size())).append(" bytes, hash ");
      summary.append(std::to_string(std::hash<std::string>{}(contents))).append(">");
      contents = std::move(summary);
    }
    tree[name] = contents;
  }
  return tree;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace zen::test
