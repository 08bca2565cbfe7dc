#include "platform/ini.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/ascii.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

// A text whose key "cut" in [a] crosses kIniMaxFileSize three bytes into "abcdef"; [b] follows.
std::string TextCrossingTheReadLimit() {
  std::string text = "[a]\n";
  while (text.size() < kIniMaxFileSize - 100) text += "; padding padding padding\n";
  text += "before=1\n";
  text += "cut=" + std::string(kIniMaxFileSize - text.size() - 4 - 3, 'v') + "abcdef\n[b]\nk=1\n";
  return text;
}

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

// Only the first section of a name is read (a key only in a later one is missing), and within
// it the first of equal keys wins: the rules of the system's own reader (tests/win32/ini_test).
TEST(IniFile, OnlyTheFirstOfEqualSectionsIsReadAndFirstKeyWins) {
  const TIniFile ini =
      TIniFile::FromText("[files]\ncount=1\ncount=9\n[other]\nx=1\n[FILES]\ncount=5\nextra=e\n");
  EXPECT_EQ(ini.ReadString("files", "count", ""), "1");
  EXPECT_EQ(ini.ReadString("files", "extra", "<none>"), "<none>");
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

// A '[' line without ']' starts no section: the keys after it stay in the section before it
// (none here: keys before the first section are not read).
TEST(IniFile, KeysBeforeAnySectionAndUnclosedSectionLines) {
  const TIniFile ini = TIniFile::FromText("orphan=1\n[open\nk=v\n[s]\na=1\n[more\nb=2\n");
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
  EXPECT_FALSE(ini.ValueExists("", "k"));
  EXPECT_FALSE(ini.SectionExists("open"));
  EXPECT_EQ(ini.ReadString("open", "k", "<none>"), "<none>");
  EXPECT_EQ(ini.ReadString("s", "b", ""), "2");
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
  const TIniFile ini = ReadIniFile(tmp.Path().string() + "\\c.ini");
  EXPECT_EQ(ini.ReadInteger("files", "count", 0), 1);

  const TIniFile missing = ReadIniFile(tmp / "none.ini");
  EXPECT_EQ(missing.ReadString("files", "count", "d"), "d");
  EXPECT_TRUE(missing.Sections().empty());
  const TIniFile directory = ReadIniFile(tmp.Path().string());
  EXPECT_TRUE(directory.Sections().empty());
}

TEST(IniFile, LargeAndBinaryFilesStayBounded) {
  test::TTempDir tmp;
  // 3 MiB of one line, then of short lines, then of random bytes with NULs: all must load.
  test::WriteFile(tmp / "oneline.ini", "[a]\nk=" + std::string(3u << 20, 'x') + "\n");
  const TIniFile oneLine = ReadIniFile(tmp / "oneline.ini");
  EXPECT_EQ(oneLine.ReadString("a", "k", "").size(), kIniMaxValue);

  std::string many = "[a]\n";
  while (many.size() < (3u << 20)) many += "key=value\n";
  test::WriteFile(tmp / "many.ini", many);
  EXPECT_EQ(ReadIniFile(tmp / "many.ini").ReadString("a", "key", ""), "value");

  test::WriteFile(tmp / "random.ini", test::RandomBytes(3u << 20, 7));
  const TIniFile random = ReadIniFile(tmp / "random.ini");
  (void)random.ReadString("a", "b", "");
}

// Sections() is made from the text on demand: every occurrence, its keys, and line numbers
// that count the lines the reader skips.
TEST(IniFile, SectionsListEveryOccurrenceWithItsKeysAndLines) {
  std::string text =
      "orphan=1\r\n"  // 1: before any section
      "[One]\r\n"     // 2
      "; note\r\n"    // 3
      "a = 1 \r\n"    // 4
      "\r\n"          // 5
      "junk\r\n"      // 6
      "b='2'\r\n"     // 7
      "[two\n"        // 8: unclosed: no section, no key
      "[ONE]\n"       // 9: duplicate, listed again
      "a=9\n"         // 10
      "c=";           // 11
  text += '\0';
  text += "tail=x\n";  // still line 11
  text += "[]\n";      // 12: empty name
  const TIniFile ini = TIniFile::FromText(text);
  struct TWant {
    const char* Name;
    int Line;
    std::vector<std::tuple<const char*, const char*, int>> Entries;
  };
  const std::vector<TWant> want = {{"One", 2, {{"a", "1", 4}, {"b", "2", 7}}},
                                   {"ONE", 9, {{"a", "9", 10}, {"c", "", 11}}},
                                   {"", 12, {}}};
  ASSERT_EQ(ini.Sections().size(), want.size());
  std::size_t i = 0;
  for (const TIniFile::TSection& sec : ini.Sections()) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sec.Name, want[i].Name);
    EXPECT_EQ(sec.Line, want[i].Line);
    ASSERT_EQ(sec.Entries.size(), want[i].Entries.size());
    std::size_t j = 0;
    for (const TIniFile::TEntry& e : sec.Entries) {
      EXPECT_EQ(e.Key, std::get<0>(want[i].Entries[j]));
      EXPECT_EQ(e.Value, std::get<1>(want[i].Entries[j]));
      EXPECT_EQ(e.Line, std::get<2>(want[i].Entries[j]));
      ++j;
    }
    EXPECT_EQ(ini.Sections()[i].Line, want[i].Line) << "random access counts the same lines";
    ++i;
  }
  EXPECT_EQ(ini.ReadString("one", "a", ""), "1");
  EXPECT_EQ(ini.ReadString("one", "c", "d"), "d") << "only in the duplicate";
  EXPECT_FALSE(ini.SectionExists("")) << "a section without a name is never read";
  EXPECT_FALSE(ini.ValueExists("one", "tail"));
}

// Many sections and keys: every name is found (through the section table growing past its
// first size), and duplicates far apart still add nothing to the first section of their name.
TEST(IniFile, ThousandsOfSectionsAndKeys) {
  std::string text = "[Files]\ncount=3\n";
  constexpr int kSections = 30000;
  for (int n = 1; n <= kSections; ++n) {
    text += "[" + std::to_string(n) + "]\nk=" + std::to_string(n) + "\n";
  }
  text += "[FILES]\ncount=999\nlast=yes\n[15000]\nk=late\nextra=e\n";
  const TIniFile ini = TIniFile::FromText(text);
  for (int n = 1; n <= kSections; ++n) {
    if (ini.ReadString(std::to_string(n), "K", "") != std::to_string(n)) {
      ADD_FAILURE() << "section " << n;
      break;
    }
  }
  EXPECT_FALSE(ini.SectionExists(std::to_string(kSections + 1)));
  EXPECT_FALSE(ini.ValueExists("1", "k2"));
  EXPECT_EQ(ini.ReadInteger("files", "count", 0), 3);
  EXPECT_EQ(ini.ReadString("files", "last", "<none>"), "<none>");
  EXPECT_EQ(ini.ReadString("15000", "k", ""), "15000");
  EXPECT_EQ(ini.ReadString("15000", "extra", "<none>"), "<none>");
  ASSERT_EQ(ini.Sections().size(), kSections + 3u);
  EXPECT_EQ(ini.Sections()[kSections + 2].Line, 2 + 2 * kSections + 4);
}

// Names match without regard to ASCII case only: every other byte, and characters that differ
// from a letter by the case bit ('@' and '`', '[' and '{'), must match exactly.
TEST(IniFile, CaseFoldingIsAsciiOnly) {
  const TIniFile ini =
      TIniFile::FromText("[\xC3\x84rger]\nK\xC3\x89=1\n[a@]\nx[=2\n[\xC1]\nv=3\n[Zz]\nMiXeD=4\n");
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"\xC3\x84RGER", "K\xC3\x89", true},   // ASCII letters fold, the other bytes are equal
      {"\xC3\xA4rger", "k\xC3\x89", false},  // U+00E4 is not U+00C4
      {"\xC3\x84rger", "k\xC3\xA9", false},
      {"A@", "X[", true},
      {"a`", "x[", false},
      {"a@", "x{", false},
      {"\xC1", "V", true},
      {"\xE1", "v", false},  // Latin-1 case pairs differ by the same bit
      {"zZ", "mixed", true},
      {"zZ", "mixed ", false},  // stored names are trimmed, queries are not
  };
  for (const auto& [section, key, found] : cases) {
    EXPECT_EQ(ini.ValueExists(section, key), found) << section << " / " << key;
  }
  EXPECT_FALSE(ini.SectionExists("\xE1"));
  EXPECT_TRUE(ini.SectionExists("A@"));
}

// On random texts, every lookup agrees with the listing: the value read is that of the first
// occurrence of the key in the first occurrence of its section, names without regard to case;
// keys of later occurrences and of sections without a name are not found.
TEST(IniFile, LookupsAgreeWithTheListing) {
  // Lines of a few names, blanks, quotes and separators; now and then a NUL.
  const std::string pieces("]= \t\r\0\"'aAbB\xC4\xE4;", 15);
  std::mt19937 rng(5);
  auto random = [&](std::size_t most) {
    std::string s;
    for (std::size_t n = rng() % (most + 1); n > 0; --n) s += pieces[rng() % pieces.size()];
    return s;
  };
  auto lower = [](std::string_view v) { return AsciiLower(v); };
  std::size_t keys = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int line = rng() % 40; line > 0; --line) {
      text += (rng() % 4 == 0 ? "[" : "") + random(3) + (rng() % 4 != 0 ? "=" : "") + random(3);
      text += rng() % 2 ? "\n" : "\r\n";
    }
    const TIniFile ini = TIniFile::FromText(text);
    std::map<std::string, std::string_view> first;
    std::set<std::string> sections;
    for (const TIniFile::TSection& sec : ini.Sections()) {
      ASSERT_EQ(ini.SectionExists(lower(sec.Name)), !sec.Name.empty())
          << testing::PrintToString(text);
      const bool read = !sec.Name.empty() && sections.insert(lower(sec.Name)).second;
      for (const TIniFile::TEntry& e : sec.Entries) {
        const std::string name = lower(sec.Name) + '\0' + lower(e.Key);
        if (read) first.emplace(name, e.Value);
        const auto it = first.find(name);
        ASSERT_EQ(ini.ReadString(sec.Name, e.Key, "<none>"),
                  it == first.end() ? "<none>" : it->second)
            << testing::PrintToString(text);
        ++keys;
      }
    }
  }
  EXPECT_GT(keys, 1000u) << "the texts must hold keys to test anything";
}

TEST(IniFile, QuotesComeOffBeforeTheCut) {
  const std::string x2046(2046, 'x');
  const std::string x3000(3000, 'x');
  const TIniFile ini = TIniFile::FromText("[a]\nexact=\"" + x2046 + "\"\nlong='" + x3000 +
                                          "'\nopen=\"" + x3000 + "\n");
  EXPECT_EQ(ini.ReadString("a", "exact", ""), x2046);
  EXPECT_EQ(ini.ReadString("a", "long", ""), x3000.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("a", "open", ""), "\"" + x3000.substr(0, 2046));
  for (const TIniFile::TEntry& e : ini.Sections()[0].Entries) {
    EXPECT_EQ(e.Value, ini.ReadString("a", std::string(e.Key), "")) << e.Key;
  }
}

// Only the first kIniMaxFileSize bytes of a text count: a line that crosses the limit ends
// there. (The POSIX reader of files keeps to the same limit: ini_file_test.cpp.)
TEST(IniFile, ReadLimitEndsTheText) {
  const TIniFile ini = TIniFile::FromText(TextCrossingTheReadLimit());
  EXPECT_EQ(ini.ReadString("a", "before", ""), "1");
  const std::string cut = ini.ReadString("a", "cut", "");
  EXPECT_EQ(cut.substr(cut.size() - 3), "abc");
  EXPECT_FALSE(ini.SectionExists("b"));
}

TEST(IniFile, MovedObjectsKeepTheirText) {
  // Short enough for the string's own storage: a move copies the bytes to a new place.
  TIniFile first = TIniFile::FromText("[a]\nk=v");
  const TIniFile moved = std::move(first);
  EXPECT_EQ(moved.ReadString("A", "K", ""), "v");
  EXPECT_EQ(moved.Sections()[0].Entries[0].Value, "v");
}

}  // namespace
}  // namespace zen
