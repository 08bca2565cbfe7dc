#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "tests/support/fakes.h"

namespace zen {
namespace {

// Directories as a Windows machine would give them, so the cases read like the system's own.
struct TFixedDirs : test::TFakeDirs {
  TFixedDirs() : TFakeDirs("C:\\WINDOWS", "C:\\Games\\Quelmar", "C:\\WINDOWS\\TEMP\\") {}
};

class PrefixesTest : public testing::Test {
 protected:
  TPlatform Platform() {
    TPlatform p;
    p.Dirs = &dirs;
    return p;
  }
  // text as an engine converts it whose current directory (the installation) is current.
  std::string Converted(const std::string& current, const std::string& text) {
    dirs.Current = current;
    return TNetUpdate(Platform()).ConvertPrefixes(text);
  }
  TFixedDirs dirs;
};

struct TConvertCase {
  const char* Name;
  const char* Text;
  const char* Expected;
};

const TConvertCase kConvertCases[] = {
    {"app", "{APP}\\game.exe", "C:\\Games\\Quelmar\\game.exe"},
    {"lower_case", "{win}\\system", "C:\\WINDOWS\\system"},
    {"mixed_case", "{Win}\\system", "C:\\WINDOWS\\system"},
    {"tmp_drops_trailing_backslash", "{TMP}", "C:\\WINDOWS\\TEMP"},
    {"two_prefixes", "{WIN}{TMP}", "C:\\WINDOWSC:\\WINDOWS\\TEMP"},
    {"prefix_in_middle", "x{APP}y", "xC:\\Games\\Quelmary"},
    {"unknown_name", "{FOO}\\x", "{FOO}\\x"},
    {"empty_name", "{}\\x", "{}\\x"},
    {"unclosed", "{WIN\\x", "{WIN\\x"},
    {"close_before_open", "x}{y", "x}{y"},
    {"nested_open", "{A{WIN}", "{A{WIN}"},
    {"unknown_then_known", "{FOO}{WIN}", "{FOO}C:\\WINDOWS"},
    {"empty_text", "", ""},
};

class ConvertPrefixesTest : public PrefixesTest,
                            public testing::WithParamInterface<TConvertCase> {};

void PrintTo(const TConvertCase& c, std::ostream* os) {
  *os << c.Name;
}

TEST_P(ConvertPrefixesTest, ReplacesKnownPrefixes) {
  TNetUpdate nu(Platform());
  EXPECT_EQ(nu.ConvertPrefixes(GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertPrefixesTest, testing::ValuesIn(kConvertCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(PrefixesTest, DriveRootGetsDot) {
  EXPECT_EQ(Converted("C:\\", "{APP}\\game.exe"), "C:\\.\\game.exe");
}

TEST_F(PrefixesTest, PosixDirectoriesEndWithBackslashDot) {
  dirs.Current = "/home/player/quelmar";
  dirs.Temp = "/tmp";
  TNetUpdate nu(Platform());
  EXPECT_EQ(nu.ConvertPrefixes("{APP}\\game.exe"), "/home/player/quelmar\\.\\game.exe");
  EXPECT_EQ(NativePath(nu.ConvertPrefixes("{TMP}\\a")), "/tmp/./a");
}

TEST_F(PrefixesTest, InsertedValueIsScannedAgain) {
  EXPECT_EQ(Converted("D:\\{TMP}\\games", "{APP}\\x"), "D:\\C:\\WINDOWS\\TEMP\\games\\x");
}

TEST_F(PrefixesTest, SelfProducingValueIsBounded) {
  const std::string out = Converted("D:\\{APP}", "{APP}\\x");
  // 256 replacements, then the scan stops and keeps what is left.
  std::string expanded;
  for (int i = 0; i < 256; ++i) expanded += "D:\\";
  EXPECT_EQ(out, expanded + "{APP}\\x");
}

TEST_F(PrefixesTest, ConvertPrefixEventRunsFirstAndOnce) {
  TNetUpdate nu(Platform());
  int calls = 0;
  nu.OnConvertPrefix = [&](TNetUpdate& sender, std::string& path) {
    EXPECT_EQ(&sender, &nu);
    ++calls;
    if (path.empty()) path = "{APP}";
  };
  EXPECT_EQ(nu.ConvertPrefixes(""), "C:\\Games\\Quelmar");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(nu.ConvertPrefixes("{WIN}"), "C:\\WINDOWS");
  EXPECT_EQ(calls, 2);
}

// Command lines for started programs: the inserted values and the rest of their argument are
// paths of the system; everything else stays as written.
TEST_F(PrefixesTest, CommandLinesGetTheirInsertedPathsInTheSystemsForm) {
  dirs.Current = "/inst";
  dirs.Temp = "/tmp";
  const std::pair<const char*, const char*> cases[] = {
      {"{APP}\\postinstall {APP}\\data", "/inst/postinstall /inst/data"},
      {"{APP}\\tool --sep=\\\\", "/inst/tool --sep=\\\\"},
      {"\"{APP}\\my tools\\setup\" /q", "\"/inst/my tools/setup\" /q"},
      {"{APP}\\tool --data={APP}\\data\\x.pak", "/inst/tool --data=/inst/data/x.pak"},
      {"{APP}\\tool a\\b", "/inst/tool a\\b"},
      {"{APP}\\tool\t{APP}", "/inst/tool\t/inst"},
      {"{APP}\\tool \"a\\b\" \"{TMP}\\x\\y\" z\\w", "/inst/tool \"a\\b\" \"/tmp/x/y\" z\\w"},
      {"tool {TMP}\\log.txt", "tool /tmp/log.txt"},
      {"{APP}", "/inst"},
      {"C:\\tools\\setup.exe /x:\\.\\y", "C:\\tools\\setup.exe /x:\\.\\y"},
      {"{FOO}\\x", "{FOO}\\x"},
      {"", ""},
  };
  TNetUpdate nu(Platform());
  for (const auto& [text, line] : cases) EXPECT_EQ(nu.ConvertCommandPrefixes(text), line) << text;

  // An installation directory with blanks is one path; a value that holds another prefix is
  // converted as a whole.
  dirs.Current = "/home/ann/My Games";
  EXPECT_EQ(nu.ConvertCommandPrefixes("\"{APP}\\setup\" {APP}\\data"),
            "\"/home/ann/My Games/setup\" /home/ann/My Games/data");
  dirs.Current = "{TMP}\\sub";
  EXPECT_EQ(nu.ConvertCommandPrefixes("{APP}\\x y\\z"), "/tmp/sub/x y\\z");

  // The owner's event sees the text first, once, as with ConvertPrefixes.
  int calls = 0;
  nu.OnConvertPrefix = [&](TNetUpdate&, std::string& path) {
    ++calls;
    path += " {TMP}\\out";
  };
  dirs.Current = "/inst";
  EXPECT_EQ(nu.ConvertCommandPrefixes("a\\b"), "a\\b /tmp/out");
  EXPECT_EQ(calls, 1);
}

// A descendant adds its own prefix and passes other names on.
class TGameUpdate : public TNetUpdate {
 public:
  using TNetUpdate::TNetUpdate;
  std::vector<std::string> Asked;
  void GetPrefixPath(const std::string& name, std::string& value) override {
    Asked.push_back(name);
    if (name == "SAVES") {
      value = "C:\\Saves";
    } else {
      TNetUpdate::GetPrefixPath(name, value);
    }
  }
};

TEST_F(PrefixesTest, GetPrefixPathIsVirtualAndGetsUpperCaseNames) {
  TGameUpdate nu(Platform());
  EXPECT_EQ(nu.ConvertPrefixes("{saves}\\a;{app}\\b;{x y}"),
            "C:\\Saves\\a;C:\\Games\\Quelmar\\b;{x y}");
  EXPECT_EQ(nu.Asked, (std::vector<std::string>{"SAVES", "APP", "X Y"}));
}

TEST(PathHelpers, NormalizeDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\WINDOWS", "C:\\WINDOWS"},
      {"C:\\WINDOWS\\", "C:\\WINDOWS"},
      {"C:", "C:\\."},
      {"C:\\", "C:\\."},
      {"", "."},
      {"\\\\server\\share", "\\\\server\\share\\."},
      {"data", "data\\."},
      {"/tmp", "/tmp\\."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeDirectory(in), out) << in;
}

TEST(PathHelpers, AddBackslash) {
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("C:"), "C:\\");
  EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
  EXPECT_EQ(AddBackslash("a/b"), "a/b\\");
  EXPECT_EQ(AddBackslash("a/"), "a/\\");
}

TEST(PathHelpers, GetTempDirectoryEndsWithBackslash) {
  TFixedDirs dirs;
  dirs.Temp = "/var/tmp";
  EXPECT_EQ(GetTempDirectory(dirs), "/var/tmp\\");
  dirs.Temp = "C:\\TEMP\\";
  EXPECT_EQ(GetTempDirectory(dirs), "C:\\TEMP\\");
}

TEST(PathHelpers, ExtractURLFileName) {
  TNetUpdate nu{TPlatform{}};
  const std::pair<const char*, const char*> cases[] = {
      {"http://example.test/dir/file.zip", "file.zip"},
      {"C:\\dir\\file.zip", "file.zip"},
      {"dir/sub\\file.zip", "file.zip"},
      {"dir\\sub/file.zip", "file.zip"},
      {"http://example.test/dir/", ""},
      {"get?name=a/b.zip", "b.zip"},
      {"plain.txt", "plain.txt"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nu.ExtractURLFileName(in), out) << in;
}

}  // namespace
}  // namespace zen
