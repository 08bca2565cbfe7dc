// PE versions on Windows come from version.dll; they must agree with the formats' own reader
// on every fixture, and damaged files give no version rather than a failure.
#include "platform/pever.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TEST(Win32PeVersion, VersionDllAgreesWithTheFormatsReader) {
  int withVersion = 0;
  for (const auto& entry : fs::directory_iterator(ZEN_TEST_DATA_DIR "/pe")) {
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const std::string bytes = test::ReadFile(entry.path());
    const auto expected =
        ReadPeFileVersion(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const auto got = ReadPeFileVersion(path);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (got) {
      ++withVersion;
      EXPECT_EQ(got->MS, expected->MS);
      EXPECT_EQ(got->LS, expected->LS);
    }
  }
  EXPECT_GE(withVersion, 5);
}

TEST(Win32PeVersion, MissingDirectoriesAndDamagedFilesHaveNoVersion) {
  test::TTempDir tmp;
  EXPECT_FALSE(ReadPeFileVersion(""));
  EXPECT_FALSE(ReadPeFileVersion(tmp / "missing.dll"));
  EXPECT_FALSE(ReadPeFileVersion(tmp.Path().string()));
  test::WriteFile(tmp / "empty.dll", "");
  EXPECT_FALSE(ReadPeFileVersion(tmp / "empty.dll"));
  // Cut short at several places, up to just before the end of the version block.
  const std::string good = test::ReadFile(ZEN_TEST_DATA_DIR "/pe/ver-1.0.0.9-x64.dll");
  for (const std::size_t size :
       {std::size_t{2}, std::size_t{64}, std::size_t{512}, good.size() / 2, good.size() - 1}) {
    const std::string name = tmp / ("cut-" + std::to_string(size) + ".dll");
    test::WriteFile(name, good.substr(0, size));
    const auto expected =
        ReadPeFileVersion(reinterpret_cast<const unsigned char*>(good.data()), size);
    EXPECT_EQ(ReadPeFileVersion(name).has_value(), expected.has_value()) << size;
  }
  // A name beyond ASCII.
  const fs::path named = tmp.Path() / fs::u8path("V\xC3\xA9rsion.dll");
  fs::copy_file(ZEN_TEST_DATA_DIR "/pe/ver-2.1.0.0-x86.dll", named);
  const std::u8string utf8 = named.u8string();
  const auto version = ReadPeFileVersion(std::string(utf8.begin(), utf8.end()));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->MS, 0x00020001u);
}

}  // namespace
}  // namespace zen
