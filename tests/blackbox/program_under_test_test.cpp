// The runner of the black-box tests: Wine's path mapping both ways, the choice of the program by
// the environment, and a real run of Wine's own command interpreter through the runner.
#include "tests/support/program_under_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

TEST(WinePaths, MapBothWays) {
  struct {
    const char* Unix;
    const char* Windows;
  } cases[] = {
      {"/tmp/x/file", "Z:\\tmp\\x\\file"},
      {"/", "Z:\\"},
      {"/tmp/with blanks/a.ini", "Z:\\tmp\\with blanks\\a.ini"},
      {"/tmp/dir/", "Z:\\tmp\\dir\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWinePath(c.Unix), c.Windows);
    EXPECT_EQ(FromWinePath(c.Windows), c.Unix);
  }
  // Relative paths keep their place; drives other than Z: need the prefix that holds them.
  EXPECT_EQ(ToWinePath("rel/a.ini"), "rel\\a.ini");
  struct {
    const char* Windows;
    const char* Prefix;
    const char* Unix;
  } back[] = {
      {"z:/tmp/x", "", "/tmp/x"},
      {"C:\\users\\me\\Temp\\a", "/p", "/p/drive_c/users/me/Temp/a"},
      {"c:\\x", "/p", "/p/drive_c/x"},
      {"C:\\users\\me", "", "C:\\users\\me"},
      {"D:\\x", "/p", "D:\\x"},
      {"Z:", "", "Z:"},
      {"rel\\a.ini", "", "rel\\a.ini"},
      {"http://h:80/x", "", "http://h:80/x"},
  };
  for (const auto& c : back) EXPECT_EQ(FromWinePath(c.Windows, c.Prefix), c.Unix) << c.Windows;
}

TEST(WinePaths, TextReadsBackEveryPathAndOnlyPaths) {
  struct {
    const char* Printed;
    const char* Read;
  } cases[] = {
      {"progress 5 5 Z:\\tmp\\app\\game\\data.bin\r\n", "progress 5 5 /tmp/app/game/data.bin\n"},
      {"exec \"Z:\\tmp\\with blanks\\upd.exe\" \"a b\" c\\d\r\n",
       "exec \"/tmp/with blanks/upd.exe\" \"a b\" c\\d\n"},
      {"exec Z:\\app\\rec Z:\\app\\x.pak --sep=\\\\ --to=Z:\\tmp\\log",
       "exec /app/rec /app/x.pak --sep=\\\\ --to=/tmp/log"},
      {"status 3 0 Download : Z:\\srv\\a.ini\nnext\n", "status 3 0 Download : /srv/a.ini\nnext\n"},
      {"open http://ann:***@127.0.0.1:1/page.html", "open http://ann:***@127.0.0.1:1/page.html"},
      {"XZ:\\not\\a\\path z:/lower/case", "XZ:\\not\\a\\path /lower/case"},
      {"cannot read Z:\\x\\y.ini: No such file", "cannot read /x/y.ini: No such file"},
      {"arg 3 Z:\\t\\with blanks\\f.txt\r\n", "arg 3 /t/with blanks/f.txt\n"},
      {"box Install into Z:\\games\\q now?", "box Install into /games/q now?"},
      {"a lone \r stays", "a lone \r stays"},
      {"\"Z:\\unclosed quote\n", "\"/unclosed quote\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromWineText(c.Printed), c.Read) << c.Printed;
  EXPECT_EQ(FromWineText("temp C:\\users\\me\\Temp\\x", "/p"), "temp /p/drive_c/users/me/Temp/x");
  EXPECT_EQ(FromWineText("temp C:\\users\\me\\Temp\\x"), "temp C:\\users\\me\\Temp\\x");
}

TEST(ProgramUnderTest, ChosenByTheEnvironment) {
  {
    TScopedEnv program("ZEN_BLACKBOX_PROGRAM", "");
    TScopedEnv wine("ZEN_BLACKBOX_WINE", "");
    const auto p = TProgramUnderTest::FromEnvironment("/build/netupdate");
    EXPECT_FALSE(p.IsWindows());
    EXPECT_EQ(p.Argv({"run", "--url", "/a b/c.ini"}),
              (std::vector<std::string>{"/build/netupdate", "run", "--url", "/a b/c.ini"}));
    EXPECT_EQ(p.Arg("/a b/c.ini"), "/a b/c.ini");
    EXPECT_EQ(p.FromOutput("Z:\\x\r\n"), "Z:\\x\r\n");
    EXPECT_EQ(p.Env({{"TMPDIR", "/t"}}), (std::map<std::string, std::string>{{"TMPDIR", "/t"}}));
  }
  {
    TScopedEnv program("ZEN_BLACKBOX_PROGRAM", "/win/netupdate.exe");
    TScopedEnv wine("ZEN_BLACKBOX_WINE", "1");
    TScopedEnv prefix("ZEN_WINEPREFIX", "/build/wine-prefix");
    TScopedEnv command("ZEN_WINE", "");
    const auto p = TProgramUnderTest::FromEnvironment("/build/netupdate");
    EXPECT_TRUE(p.IsWindows());
    EXPECT_EQ(
        p.Argv({"version", p.Arg("/data/a.dll")}),
        (std::vector<std::string>{"wine", "/win/netupdate.exe", "version", "Z:\\data\\a.dll"}));
    const auto env = p.Env({{"LC_ALL", "C"}, {"TMPDIR", "/test/tmp"}});
    EXPECT_EQ(env.at("LC_ALL"), "C");
    EXPECT_EQ(env.at("TMPDIR"), "/build/wine-prefix-tmp");
    EXPECT_EQ(env.at("WINEPREFIX"), "/build/wine-prefix");
    EXPECT_EQ(env.at("WINEDEBUG"), "-all");
    EXPECT_EQ(env.at("WINEDLLOVERRIDES"), "mscoree,mshtml=;winemenubuilder.exe=d");
    EXPECT_EQ(p.FromOutput("at C:\\users\\Temp and Z:\\x\r\n"),
              "at /build/wine-prefix/drive_c/users/Temp and /x\n");
  }
  // Settings that do not fit together are refused rather than guessed at.
  for (const char* wrongPrefix : {"", "relative/prefix"}) {
    TScopedEnv wine("ZEN_BLACKBOX_WINE", "1");
    TScopedEnv prefix("ZEN_WINEPREFIX", wrongPrefix);
    EXPECT_THROW(TProgramUnderTest::FromEnvironment("/x.exe"), std::invalid_argument);
  }
  TScopedEnv wine("ZEN_BLACKBOX_WINE", "yes");
  EXPECT_THROW(TProgramUnderTest::FromEnvironment("/x"), std::invalid_argument);
}

// Arguments, environment, paths both ways and the exit code through real Wine, with its own
// command interpreter as the Windows program. Uses the suite's prefix when one is set (a first
// run in a new prefix sets it up, which takes seconds).
TEST(ProgramUnderTest, RunsAWindowsProgramThroughWine) {
  if (RunProgram({"sh", "-c", "command -v wine"}).ExitCode != 0) {
    GTEST_SKIP() << "wine is not installed";
  }
  TTempDir dir;
  const char* suitePrefix = std::getenv("ZEN_WINEPREFIX");
  const std::string prefix =
      suitePrefix != nullptr && *suitePrefix != '\0' ? suitePrefix : dir / "prefix";
  const auto cmd = TProgramUnderTest::UnderWine("cmd", prefix);
  const fs::path blanks = dir.Path() / "with blanks";
  fs::create_directories(blanks);
  WriteFile(blanks / "f.txt", "contents of f\r\n");

  TRunResult r = cmd.Run({"/c", "type", cmd.Arg(blanks / "f.txt")}, {}, {}, blanks);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "contents of f\n");
  // The current directory comes back in the system's form, and a variable of the run reaches
  // the program. A TMPDIR of the test's own does not reach Wine: its server stays the one server.
  const fs::path ownTmp = dir.Path() / "own-tmp";
  fs::create_directories(ownTmp);
  r = cmd.Run({"/c", "cd & echo %ZEN_PROBE%"}, {},
              {{"ZEN_PROBE", "probe value"}, {"TMPDIR", ownTmp.string()}}, blanks);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, fs::canonical(blanks).string() + "\nprobe value\n");
  EXPECT_TRUE(fs::is_empty(ownTmp));
  EXPECT_FALSE(fs::is_empty(TProgramUnderTest::WineTmpDir(prefix)));
  EXPECT_TRUE(fs::is_directory(fs::path(prefix) / "drive_c")) << "the run did not use its prefix";
  for (const int code : {1, 2, 7}) {
    EXPECT_EQ(cmd.Run({"/c", "exit " + std::to_string(code)}).ExitCode, code);
  }
  // A run the test watches: its lines without their Windows line ends, paths read back.
  const auto running = cmd.Start({"/c", "echo " + cmd.Arg(blanks / "x.ini") + "& exit 3"});
  bool ok = false;
  EXPECT_EQ(running->ReadLine(ok), (blanks / "x.ini").string());
  EXPECT_TRUE(ok);
  EXPECT_EQ(running->Wait(), 3);
  if (suitePrefix == nullptr || *suitePrefix == '\0') {
    // The private prefix's server goes before its directory does.
    const std::map<std::string, std::string> env = cmd.Env();
    RunProgram({"wineserver", "-k"}, {}, env);
    RunProgram({"wineserver", "-w"}, {}, env);
  }
}

}  // namespace
}  // namespace zen::test
