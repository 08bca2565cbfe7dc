// The portable SZDD file functions over the Windows file service: an expansion replaces its
// target whole, and a broken source leaves the target and the directory as they were.
#include "platform/szdd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/szdd.h"
#include "platform/win32/files.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

TEST(Win32SzddFiles, ExpandsWholeOrLeavesTheTargetAsItWas) {
  TWin32FileSystem files;
  TTempDir dir;
  const std::string data = RandomBytes(3000, 7) + std::string(5000, 'a');
  const std::string packed = SzddCompress(data, 't');
  WriteFile(dir / "readme.tx_", packed);
  WriteFile(dir / "broken.tx_", packed.substr(0, packed.size() / 2));
  WriteFile(dir / "readme.txt", "old");

  std::string name;
  ASSERT_TRUE(SzddGetExpandedName(files, dir / "readme.tx_", name));
  EXPECT_EQ(name, dir / "readme.txt");
  EXPECT_FALSE(SzddExpandFile(files, dir / "broken.tx_", dir / "readme.txt"));
  EXPECT_EQ(ReadFile(dir / "readme.txt"), "old");
  ASSERT_TRUE(SzddExpandFile(files, dir / "readme.tx_", dir / "readme.txt"));
  EXPECT_EQ(ReadFile(dir / "readme.txt"), data);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u) << "no temporary file stays";
}

}  // namespace
}  // namespace zen::test
