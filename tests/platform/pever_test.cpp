#include "platform/pever.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zen {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(ZEN_TEST_DATA_DIR "/pe/") + name;
}

struct TPeCase {
  const char* Name;
  const char* File;
  bool HasVersion;
  uint32_t MS, LS;
};

void PrintTo(const TPeCase& c, std::ostream* os) {
  *os << c.Name;
}

const TPeCase kPeCases[] = {
    {"pe32plus_1_0_0_9", "ver-1.0.0.9-x64.dll", true, 0x00010000, 0x00000009},
    {"pe32plus_1_0_0_10", "ver-1.0.0.10-x64.dll", true, 0x00010000, 0x0000000A},
    {"pe32plus_1_0_1_0", "ver-1.0.1.0-x64.dll", true, 0x00010000, 0x00010000},
    {"pe32_1_0_0_9", "ver-1.0.0.9-x86.dll", true, 0x00010000, 0x00000009},
    {"pe32_2_1_0_0", "ver-2.1.0.0-x86.dll", true, 0x00020001, 0x00000000},
    {"no_version_resource", "noversion-x64.dll", false, 0, 0},
    {"rc_source_not_pe", "noversion.rc", false, 0, 0},
    {"missing_file", "does-not-exist.dll", false, 0, 0},
};

class PeVersionTest : public testing::TestWithParam<TPeCase> {};

TEST_P(PeVersionTest, ReadsFileVersionNotProductVersion) {
  const TPeCase& c = GetParam();
  const auto v = ReadPeFileVersion(Fixture(c.File));
  ASSERT_EQ(v.has_value(), c.HasVersion);
  if (v) {
    EXPECT_EQ(v->MS, c.MS);
    EXPECT_EQ(v->LS, c.LS);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PeVersionTest, testing::ValuesIn(kPeCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(PeVersion, DirectoriesAndEmptyPathsHaveNoVersion) {
  test::TTempDir tmp;
  EXPECT_FALSE(ReadPeFileVersion(tmp.Path().string()));
  EXPECT_FALSE(ReadPeFileVersion(std::string()));
  test::WriteFile(tmp / "empty.dll", "");
  EXPECT_FALSE(ReadPeFileVersion(tmp / "empty.dll"));
  test::WriteFile(tmp / "mz.dll", "MZ");
  EXPECT_FALSE(ReadPeFileVersion(tmp / "mz.dll"));
}

TEST(PeVersion, EveryTruncationAndEveryDamagedByteIsSafe) {
  for (const char* name : {"ver-1.0.0.9-x64.dll", "ver-1.0.0.9-x86.dll"}) {
    const std::string bytes = test::ReadFile(Fixture(name));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    ASSERT_TRUE(ReadPeFileVersion(data, bytes.size()));
    for (std::size_t len = 0; len < bytes.size(); ++len) {
      // A cut file either still holds the whole version block or gives nothing.
      const auto v = ReadPeFileVersion(data, len);
      if (v) {
        EXPECT_EQ(v->LS, 9u) << len;
      }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      for (const unsigned char x : {0x00, 0xFF, 0x80}) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(x);
        (void)ReadPeFileVersion(reinterpret_cast<const unsigned char*>(damaged.data()),
                                damaged.size());
      }
    }
  }
}

TEST(PeVersion, PathsLongerThanTheSystemLimit) {
  test::TTempDir tmp;
  std::filesystem::path dir = tmp.Path();
  std::string rel;
  for (int i = 0; i < 40; ++i) rel += std::string(120, static_cast<char>('a' + i % 26)) + "/";
  // create_directories goes one level at a time relative to a cwd deep enough for each step.
  {
    test::TScopedCwd cwd(dir);
    for (int i = 0; i < 40; ++i) {
      const std::string level(120, static_cast<char>('a' + i % 26));
      std::filesystem::create_directory(level);
      std::filesystem::current_path(level);
    }
    test::WriteFile("v.dll", test::ReadFile(Fixture("ver-1.0.1.0-x64.dll")));
  }
  const std::string path = dir.string() + "/" + rel + "v.dll";
  ASSERT_GT(path.size(), 4096u);
  const auto v = ReadPeFileVersion(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->LS, 0x00010000u);
  EXPECT_FALSE(ReadPeFileVersion(dir.string() + "/" + rel + "missing.dll"));
}

}  // namespace
}  // namespace zen
