// INI files on Windows are read by the system (GetPrivateProfileString); what ReadIniFile gives
// must agree with the formats' reader of the same text, key by key.
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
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

// The system's rules hold on both readers: only the first of equal sections is read, and a
// '[' line without ']' starts no section.
TEST(Win32Ini, TheSystemsOwnRulesHold) {
  const std::string text = "[s]\nk=first\n[S]\nk=second\nlater=2\n[unclosed\nu=3\n[t]\nk=t\n";
  test::TTempDir tmp;
  test::WriteFile(tmp / "rules.ini", text);
  const TIniFile system = ReadIniFile(tmp / "rules.ini");
  const TIniFile formats = TIniFile::FromText(text);
  EXPECT_EQ(system.ReadString("s", "k", ""), "first");
  EXPECT_EQ(system.ReadString("s", "later", "<none>"), "<none>");
  EXPECT_EQ(formats.ReadString("s", "later", "<none>"), "<none>");
  EXPECT_FALSE(system.SectionExists("unclosed"));
  EXPECT_FALSE(formats.SectionExists("unclosed"));
  EXPECT_EQ(system.ReadString("t", "k", ""), "t");
}

// What the system's reader answers (GetPrivateProfileString, asked directly), measured case by
// case; ReadIniFile and the formats' reader of the same text must give the same. Where the
// system answers a direct question that ReadIniFile never asks (keys before the first section
// are found under the section ""; the asked names are trimmed), the system's own answer is
// shown apart.
TEST(Win32Ini, TheSystemsRulesAreTheReadersRules) {
  struct TCase {
    const char* Name;
    const char* Text;
    const wchar_t* Section;
    const wchar_t* Key;
    const char* Read;              // by ReadIniFile and TIniFile; "<none>": missing
    const char* System = nullptr;  // the direct answer, where it differs from Read
  };
  const TCase cases[] = {
      // Equal sections: the first is read, a later one adds nothing.
      {"dup_same_key", "[s]\nk=first\n[S]\nk=second\n", L"s", L"k", "first"},
      {"dup_key_only_later", "[s]\na=1\n[t]\nx=1\n[s]\nb=2\n", L"s", L"b", "<none>"},
      {"dup_first_empty", "[s]\n[s]\nb=2\n", L"s", L"b", "<none>"},
      {"dup_spaced_name", "[ S ]\nk=1\n[s]\nj=2\n", L"s", L"j", "<none>"},
      // Equal keys in one section: the first wins, whatever the case.
      {"dup_keys", "[s]\nk=1\nK=2\nk=3\n", L"s", L"k", "1"},
      // A '[' line without ']': no section; the keys after it stay in the section before.
      {"unclosed_keeps_section", "[s]\nk=1\n[name\nk=2\nm=3\n", L"s", L"m", "3"},
      {"unclosed_no_section", "[s]\n[name\nk=2\n", L"name", L"k", "<none>"},
      {"unclosed_with_equals", "[s]\n[name=x\n", L"s", L"[name", "x"},
      {"unclosed_first_line", "[name\nk=2\n[t]\nx=1\n", L"", L"k", "<none>", "2"},
      // The name runs to the last ']' of the line; what follows it is ignored.
      {"junk_after_bracket", "[name]junk\nk=1\n", L"name", L"k", "1"},
      {"last_bracket", "[a]b]c\nq=2\n", L"a]b", L"q", "2"},
      {"not_first_bracket", "[a]b]c\nq=2\n", L"a", L"q", "<none>"},
      {"bracket_then_equals", "[a]=b\nk=1\n", L"a", L"k", "1"},
      {"bracket_key_line", "[s]\n  [x]=1\nk=2\n", L"x", L"k", "2"},
      {"bracket_inside_key", "[s]\nk=[x]\n x[y]=1\n", L"s", L"x[y]", "1"},
      // Blanks around names and brackets, blank and comment lines.
      {"blanks_around", "  [ s ]  \n k = v \n", L"s", L"k", "v"},
      {"blanks_in_question", "  [ s ]  \n k = v \n", L" s ", L" k ", "<none>", "v"},
      {"tabs_around", "\t[\tt\t]\t\nz=1\n", L"t", L"z", "1"},
      {"blank_and_comment_lines", "[s]\n\n; c\n  ;k=x\nk=1\n", L"s", L"k", "1"},
      {"hash_is_a_key", "[s]\n#h=2\n", L"s", L"#h", "2"},
      {"line_without_equals", "[s]\nabc\nk=1\n", L"s", L"abc", "<none>"},
      {"empty_value", "[s]\nk2 =\nj=1\n", L"s", L"k2", ""},
      // Keys before the first section, and sections without a name.
      {"before_first_section", "k=1\n[s]\nj=2\n", L"", L"k", "<none>", "1"},
      {"empty_section_name", "[s]\nk=1\n[]\nj=2\n", L"", L"j", "<none>"},
      {"empty_name_not_merged", "[s]\nk=1\n[]\nj=2\n", L"s", L"j", "<none>"},
  };
  test::TTempDir tmp;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = tmp / (std::string(c.Name) + ".ini");
    test::WriteFile(path, c.Text);
    const std::string section = WideToUtf8(c.Section);
    const std::string key = WideToUtf8(c.Key);
    wchar_t value[kIniMaxValue + 1] = {};
    const DWORD length = GetPrivateProfileStringW(c.Section, c.Key, L"<none>", value,
                                                  kIniMaxValue + 1, Utf8ToWide(path).c_str());
    EXPECT_EQ(WideToUtf8(std::wstring(value, length)), c.System != nullptr ? c.System : c.Read);
    EXPECT_EQ(ReadIniFile(path).ReadString(section, key, "<none>"), c.Read);
    EXPECT_EQ(TIniFile::FromText(c.Text).ReadString(section, key, "<none>"), c.Read);
  }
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
