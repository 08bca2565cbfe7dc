#include "cabfdi/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/posix/files.h"
#include "platform/szdd.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TPosixFileSystem files;

// The one test of both the engine (on the file name of a downloaded address) and the
// self-updater (on a component path).
TEST(IsCabinetName, DecidesByTheLastExtension) {
  struct TCase {
    const char* Name;
    bool Cabinet;
  } cases[] = {
      {"new.cab", true},
      {"new.Cab", true},
      {"C:\\TEMP\\NEW.CAB", true},
      {"/tmp/x/new.cAB", true},
      {"new.cab.bak", false},
      {"new.cabx", false},
      {"newcab", false},
      {"dir.cab\\file", false},
      {"dir.cab/file", false},
      {"C.cab:file", false},
      {".cab", true},
      {"", false},
      {"a.c\xC3\xA1"
       "b",
       false},
      {"cab", false},
      {"new.cab?x=1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsCabinetName(c.Name), c.Cabinet);
  }
}

class ExpandInstalledFileTest : public testing::Test {
 protected:
  test::TTempDir dir_;
  const std::string old_ = "old contents";
  const std::string data_ = test::RandomBytes(70000, 3) + "new program";

  // dir/name, compressed; the header stands for the last character of the expanded name.
  std::string Compressed(const std::string& name, char lastChar) {
    test::WriteFile(dir_ / name, SzddCompress(data_, lastChar));
    return dir_ / name;
  }
};

// game.ex_ becomes game.exe beside it; the compressed file goes or stays as asked, and an older
// game.exe is replaced as a whole, keeping its permission bits.
TEST_F(ExpandInstalledFileTest, ExpandsBesideItselfAndKeepsOrRemovesTheCompressedFile) {
  for (const TCompressedFile policy : {cfKeep, cfRemove}) {
    SCOPED_TRACE(policy == cfKeep ? "keep" : "remove");
    test::WriteFile(dir_ / "game.exe", old_);
    ASSERT_EQ(chmod((dir_ / "game.exe").c_str(), 0750), 0);
    const std::string source = Compressed("game.ex_", 'e');
    // Engine paths keep backslashes; they meet the file system through NativePath.
    std::string enginePath = source;
    enginePath[enginePath.rfind('/')] = '\\';
    EXPECT_EQ(ExpandInstalledFile(files, enginePath, policy), exExpanded);
    EXPECT_EQ(test::ReadFile(dir_ / "game.exe"), data_);
    EXPECT_EQ(fs::status(dir_ / "game.exe").permissions(), static_cast<fs::perms>(0750));
    EXPECT_EQ(fs::exists(source), policy == cfKeep);
  }
}

// A name without a trailing '_' is its own expanded name: it becomes its expansion, also when
// the compressed file is to be kept.
TEST_F(ExpandInstalledFileTest, AFileThatIsItsOwnExpandedNameIsReplaced) {
  for (const TCompressedFile policy : {cfKeep, cfRemove}) {
    const std::string source = Compressed("data.bin", 0);
    EXPECT_EQ(ExpandInstalledFile(files, source, policy), exExpanded);
    EXPECT_EQ(test::ReadFile(source), data_);
  }
}

// Not SZDD, missing or damaged: nothing is written, removed or replaced, and the result says
// which it was.
TEST_F(ExpandInstalledFileTest, WhatDoesNotExpandLeavesEverythingAsItWas) {
  test::WriteFile(dir_ / "plain.ex_", "just a file");
  test::WriteFile(dir_ / "game.exe", old_);
  std::string truncated = SzddCompress(data_, 'e');
  truncated.resize(truncated.size() / 2);
  test::WriteFile(dir_ / "game.ex_", truncated);
  for (const TCompressedFile policy : {cfKeep, cfRemove}) {
    EXPECT_EQ(ExpandInstalledFile(files, dir_ / "plain.ex_", policy), exNotSzdd);
    EXPECT_EQ(ExpandInstalledFile(files, dir_ / "missing.ex_", policy), exNotSzdd);
    EXPECT_EQ(ExpandInstalledFile(files, dir_ / "game.ex_", policy), exFailed);
  }
  EXPECT_EQ(test::ReadFile(dir_ / "plain.ex_"), "just a file");
  EXPECT_FALSE(fs::exists(dir_ / "plain.exe"));
  EXPECT_EQ(test::ReadFile(dir_ / "game.ex_"), truncated);
  EXPECT_EQ(test::ReadFile(dir_ / "game.exe"), old_);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace zen
