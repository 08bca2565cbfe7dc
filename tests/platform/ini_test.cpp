#include "platform/ini.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zen {
namespace {

TEST(IniFile, ReadsValuesWithPrivateProfileRules) {
  const TIniFile ini = TIniFile::FromText(
      "; a comment line\r\n"
      "[Update]\r\n"
      "  NewVersion  =  1,0,0,2  \r\n"
      "dq=\"  quoted  \"\r\n"
      "sq='x'\r\n"
      "mismatched=\"x'\r\n"
      "lonequote=\"\r\n"
      "empty=\r\n"
      "inner=a=b\r\n"
      "  ;commented=1\r\n"
      "noequals\r\n"
      "=nokey\r\n"
      "[ spaced name ]\n"
      "k=v\n");
  EXPECT_EQ(ini.ReadString("update", "newversion", "d"), "1,0,0,2");
  EXPECT_EQ(ini.ReadString("UPDATE", "NEWVERSION", "d"), "1,0,0,2");
  EXPECT_EQ(ini.ReadString("update", "dq", "d"), "  quoted  ");
  EXPECT_EQ(ini.ReadString("update", "sq", "d"), "x");
  EXPECT_EQ(ini.ReadString("update", "mismatched", "d"), "\"x'");
  EXPECT_EQ(ini.ReadString("update", "lonequote", "d"), "\"");
  EXPECT_EQ(ini.ReadString("update", "empty", "d"), "") << "present but empty is not missing";
  EXPECT_EQ(ini.ReadString("update", "inner", "d"), "a=b");
  EXPECT_FALSE(ini.ValueExists("update", ";commented"));
  EXPECT_FALSE(ini.ValueExists("update", "commented"));
  EXPECT_FALSE(ini.ValueExists("update", "noequals"));
  EXPECT_EQ(ini.ReadString("spaced name", "k", "d"), "v");
  EXPECT_EQ(ini.ReadString("update", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nosection", "k", "dflt"), "dflt");
  EXPECT_TRUE(ini.SectionExists("UpDate"));
  EXPECT_FALSE(ini.SectionExists("files"));
}

TEST(IniFile, DuplicateSectionsMergeAndFirstKeyWins) {
  const TIniFile ini =
      TIniFile::FromText("[files]\ncount=1\ncount=9\n[other]\nx=1\n[FILES]\ncount=5\nextra=e\n");
  EXPECT_EQ(ini.ReadString("files", "count", ""), "1");
  EXPECT_EQ(ini.ReadString("files", "extra", ""), "e");
  // Every occurrence stays visible, with line numbers, for reporting tools.
  ASSERT_EQ(ini.Sections().size(), 3u);
  EXPECT_EQ(ini.Sections()[2].Name, "FILES");
  EXPECT_EQ(ini.Sections()[2].Line, 6);
  EXPECT_EQ(ini.Sections()[0].Entries[1].Line, 3);
}

TEST(IniFile, ByteOrderMarkDoesNotHideTheFirstSection) {
  const TIniFile ini = TIniFile::FromText("\xEF\xBB\xBF[update]\r\nnewversion=1,0,0,2\r\n");
  EXPECT_EQ(ini.ReadString("update", "newversion", ""), "1,0,0,2");
}

TEST(IniFile, KeysBeforeAnySectionAndUnclosedSectionLines) {
  const TIniFile ini = TIniFile::FromText("orphan=1\n[open\nk=v\n");
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
  EXPECT_EQ(ini.ReadString("open", "k", ""), "v");
}

TEST(IniFile, IntegersAndBooleans) {
  const TIniFile ini =
      TIniFile::FromText("[a]\nn=12\nh=$10\nbad=12a\nzero=0\nneg=-3\nempty=\nq=\"7\"\n");
  EXPECT_EQ(ini.ReadInteger("a", "n", 0), 12);
  EXPECT_EQ(ini.ReadInteger("a", "h", 0), 16);
  EXPECT_EQ(ini.ReadInteger("a", "bad", 99), 99);
  EXPECT_EQ(ini.ReadInteger("a", "q", 0), 7);
  EXPECT_EQ(ini.ReadInteger("a", "missing", -4), -4);
  EXPECT_FALSE(ini.ReadBool("a", "zero", true));
  EXPECT_TRUE(ini.ReadBool("a", "neg", false));
  EXPECT_TRUE(ini.ReadBool("a", "empty", true));
  EXPECT_FALSE(ini.ReadBool("a", "bad", false));
}

TEST(IniFile, LongValuesAreCutAt2047) {
  const std::string longValue(3000, 'v');
  const TIniFile ini = TIniFile::FromText("[a]\nk=" + longValue + "\n");
  EXPECT_EQ(ini.ReadString("a", "k", ""), longValue.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("a", "missing", longValue).size(), 2047u);
}

TEST(IniFile, NulBytesEndTheirLine) {
  std::string text = "[a]\nk=ab";
  text += '\0';
  text += "cd\n[b]\nk2=v\n";
  const TIniFile ini = TIniFile::FromText(text);
  EXPECT_EQ(ini.ReadString("a", "k", ""), "ab");
  EXPECT_EQ(ini.ReadString("b", "k2", ""), "v");
}

TEST(IniFile, FilesOnDisk) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", "[Files]\r\nCount=1\r\n");
  // Engine paths keep backslashes; the reader maps them.
  const TIniFile ini(tmp.Path().string() + "\\c.ini");
  EXPECT_EQ(ini.ReadInteger("files", "count", 0), 1);

  const TIniFile missing(tmp / "none.ini");
  EXPECT_EQ(missing.ReadString("files", "count", "d"), "d");
  EXPECT_TRUE(missing.Sections().empty());
  const TIniFile directory(tmp.Path().string());
  EXPECT_TRUE(directory.Sections().empty());
}

TEST(IniFile, LargeAndBinaryFilesStayBounded) {
  test::TTempDir tmp;
  // 3 MiB of one line, then of short lines, then of random bytes with NULs: all must load.
  test::WriteFile(tmp / "oneline.ini", "[a]\nk=" + std::string(3u << 20, 'x') + "\n");
  const TIniFile oneLine(tmp / "oneline.ini");
  EXPECT_EQ(oneLine.ReadString("a", "k", "").size(), kIniMaxValue);

  std::string many = "[a]\n";
  while (many.size() < (3u << 20)) many += "key=value\n";
  test::WriteFile(tmp / "many.ini", many);
  EXPECT_EQ(TIniFile(tmp / "many.ini").ReadString("a", "key", ""), "value");

  test::WriteFile(tmp / "random.ini", test::RandomBytes(3u << 20, 7));
  const TIniFile random(tmp / "random.ini");
  (void)random.ReadString("a", "b", "");
}

}  // namespace
}  // namespace zen
