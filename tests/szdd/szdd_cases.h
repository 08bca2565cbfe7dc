// What every SZDD expansion must do with a source it cannot expand (the portable one on Linux,
// the system's LZ expansion on Windows): fail, and leave the older target, the source and the
// directory as they were.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/szdd.h"
#include "tests/support/test_support.h"

namespace zen::test {

struct TBadSzdd {
  const char* Name;
  std::string Source;
};

// expand(source, target) is run over dir/game.ex_ (each bad source, and extra ones) and an older
// dir/game.exe.
inline void ExpectFailuresLeaveTargetAndSourceWhole(
    const std::function<bool(const std::string&, const std::string&)>& expand,
    const std::vector<TBadSzdd>& extra = {}) {
  const std::string good = SzddCompress(RandomBytes(50000, 1), 'e');
  std::string longer = good;
  longer[10] = static_cast<char>(0xFF);  // the header claims more than the stream gives
  std::vector<TBadSzdd> cases = {
      {"truncated stream", good.substr(0, good.size() / 2)},
      {"header only", good.substr(0, kSzddHeaderSize)},
      {"length beyond the stream", longer},
      {"not SZDD", "MZ\x90 an uncompressed program"},
      {"empty file", ""},
  };
  cases.insert(cases.end(), extra.begin(), extra.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    WriteFile(dir / "game.ex_", c.Source);
    WriteFile(dir / "game.exe", "old program");
    EXPECT_FALSE(expand(dir / "game.ex_", dir / "game.exe"));
    EXPECT_EQ(ReadFile(dir / "game.exe"), "old program");
    EXPECT_TRUE(ReadFile(dir / "game.ex_") == c.Source);
    EXPECT_EQ(DirectoryNames(dir.Path()), (std::vector<std::string>{"game.ex_", "game.exe"}));
  }
}

}  // namespace zen::test
