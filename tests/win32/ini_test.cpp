// INI files on Windows are read by the system (GetPrivateProfileString); what ReadIniFile gives
// must agree with the formats' reader of the same text, key by key.
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TEST(Win32Ini, TheSystemsReaderAgreesWithTheFormats) {
  using TLookup = std::pair<const char*, const char*>;  // section, key
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<TLookup> Lookups;
  };
  const std::vector<TCase> cases = {
      {"plain_crlf",
       "[Update]\r\nURL=http://host/quelmar.ini\r\nCount=3\r\n",
       {{"update", "url"}, {"UPDATE", "COUNT"}, {"update", "missing"}, {"none", "url"}}},
      {"blanks_and_quotes",
       "[a]\n  k1  =  spaced value  \nk2=\"quoted  \"\nk3='single'\nk4=\"unmatched\nk5=\"\"\n"
       "k6=\"in\"side\"\nk7=a=b=c\nk8=\n",
       {{"a", "k1"},
        {"a", "k2"},
        {"a", "k3"},
        {"a", "k4"},
        {"a", "k5"},
        {"a", "k6"},
        {"a", "k7"},
        {"a", "k8"}}},
      {"comments_and_stray_lines",
       "orphan=1\n; comment=1\n[s]\n;k=commented\nno equals sign\n  ; k2=also\nk=v\n",
       {{"", "orphan"}, {"s", "k"}, {"s", ";k"}, {"s", "k2"}, {"s", "no equals sign"}}},
      {"duplicates_first_wins",
       "[s]\nk=first\n[other]\nk=o\n[S]\nk=second\n[s]\nK=third\n",
       {{"s", "k"}, {"other", "k"}}},
      {"byte_order_mark", "\xEF\xBB\xBF[bom]\nk=v\n", {{"bom", "k"}}},
      {"long_value_cut",
       "[a]\nlong=" + std::string(2046, 'x') + "yz\nquoted=\"" + std::string(2046, 'q') + "rs\"\n",
       {{"a", "long"}, {"a", "quoted"}}},
      {"section_names", "[ spaced ]\nk=1\n[with ] tail]\nk=2\n", {{"spaced", "k"}, {"with", "k"}}},
  };
  test::TTempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = tmp / (std::string(c.Name) + ".ini");
    test::WriteFile(path, c.Text);
    const TIniFile system = ReadIniFile(path);
    const TIniFile formats = TIniFile::FromText(c.Text);
    for (const auto& [section, key] : c.Lookups) {
      EXPECT_EQ(system.ReadString(section, key, "<none>"),
                formats.ReadString(section, key, "<none>"))
          << "[" << section << "] " << key;
      EXPECT_EQ(system.SectionExists(section), formats.SectionExists(section)) << section;
    }
  }
}

// Where the system's rules differ from TIniFile's (formats/README.md), the system's hold: only
// the first of equal sections is read (TIniFile merges them), and a '[' line without ']' starts
// no section (TIniFile takes the rest of the line as the name).
TEST(Win32Ini, TheSystemsOwnRulesHold) {
  const std::string text = "[s]\nk=first\n[S]\nk=second\nlater=2\n[unclosed\nu=3\n[t]\nk=t\n";
  test::TTempDir tmp;
  test::WriteFile(tmp / "rules.ini", text);
  const TIniFile system = ReadIniFile(tmp / "rules.ini");
  const TIniFile formats = TIniFile::FromText(text);
  EXPECT_EQ(system.ReadString("s", "k", ""), "first");
  EXPECT_EQ(system.ReadString("s", "later", "<none>"), "<none>");
  EXPECT_EQ(formats.ReadString("s", "later", "<none>"), "2");
  EXPECT_FALSE(system.SectionExists("unclosed"));
  EXPECT_TRUE(formats.SectionExists("unclosed"));
  EXPECT_EQ(system.ReadString("t", "k", ""), "t");
}

// Files that are not there, directories, engine paths with forward slashes, and names beyond
// ASCII.
TEST(Win32Ini, PathsAndMissingFiles) {
  test::TTempDir tmp;
  EXPECT_TRUE(ReadIniFile(tmp / "missing.ini").Sections().empty());
  EXPECT_TRUE(ReadIniFile(tmp.Path().string()).Sections().empty());
  const fs::path named = tmp.Path() / fs::u8path("Qu\xC3\xA9lmar.ini");
  test::WriteFile(named, "[Files]\r\nCount=7\r\n");
  const std::u8string utf8 = named.u8string();
  EXPECT_EQ(ReadIniFile(std::string(utf8.begin(), utf8.end())).ReadInteger("files", "count", 0), 7);
  std::string slashed = (tmp.Path() / "Qu").string();
  for (char& ch : slashed) ch = ch == '\\' ? '/' : ch;
  test::WriteFile(tmp / "Qu", "[a]\nk=v\n");
  EXPECT_EQ(ReadIniFile(slashed).ReadString("a", "k", ""), "v");
}

}  // namespace
}  // namespace zen
