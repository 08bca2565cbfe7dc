#include "netupdate/control.h"

#include <gtest/gtest.h>

#include <set>

#include "formats/error.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

class TFixedDirs : public ISystemDirs {
 public:
  std::string WindowsDirectory() const override { return "C:\\WINDOWS"; }
  std::string CurrentDirectory() const override { return "C:\\Games\\Quelmar"; }
  std::string TempPath() const override { return "C:\\TEMP\\"; }
};

const char kExample[] =
    "[update]\n"
    "newversion=1,0,0,2\n"
    "localversion={APP}\\game.exe\n"
    "\n"
    "[action]\n"
    "msg=Version 1.0.0.2 of the game is available.\n"
    "query=Install version 1.0.0.2 now?\n"
    "AskURL=0\n"
    "runafter={APP}\\postinst.exe /q\n"
    "\n"
    "[application]\n"
    "appupdate=1\n"
    "appname={APP}\\ZentrelLoader.exe\n"
    "appcomps={APP}\\ZentrelLoader.ex_\n"
    "\n"
    "[FILES]\n"
    "Count=2\n"
    "\n"
    "[File1]\n"
    "url=game.cab\n"
    "descr=Game program\n"
    "newversion=1,0,0,2\n"
    "localversion={APP}\\game.exe\n"
    "targetdir={APP}\n"
    "\n"
    "[file2]\n"
    "url=ZentrelLoader.ex_\n"
    "compressed=$1\n";

TEST(ControlFile, ReadsEveryTypeWithItsConversion) {
  TFixedDirs dirs;
  TPlatform p;
  p.Dirs = &dirs;
  TNetUpdate nu(p);
  const TControlFile c = TControlFile::FromText(kExample);
  EXPECT_EQ(c.Version("update", "newversion"), "1,0,0,2");
  EXPECT_EQ(c.Path(nu, "update", "localversion"), "C:\\Games\\Quelmar\\game.exe");
  EXPECT_EQ(c.Text("update", "localversion"), "{APP}\\game.exe");
  EXPECT_EQ(c.Text("action", "msg"), "Version 1.0.0.2 of the game is available.");
  EXPECT_FALSE(c.Boolean("action", "AskURL", true));
  EXPECT_EQ(c.Path(nu, "action", "runafter"), "C:\\Games\\Quelmar\\postinst.exe /q");
  EXPECT_EQ(c.Integer("application", "appupdate"), 1);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Text(FileSection(1), "url"), "game.cab");
  EXPECT_EQ(c.Path(nu, FileSection(1), "targetdir"), "C:\\Games\\Quelmar");
  EXPECT_EQ(c.Integer(FileSection(2), "compressed"), 1);
  EXPECT_EQ(c.Path(nu, FileSection(2), "targetdir"), "");
  EXPECT_EQ(c.Date("update", "date"), "");
}

TEST(ControlFile, MissingEmptyAndNonNumericValuesGiveDefaults) {
  const TControlFile c = TControlFile::FromText(
      "[action]\nAskURL=\nquery=\n[application]\nappupdate=yes\n[file1]\ncompressed=1x\n");
  EXPECT_TRUE(c.Boolean("action", "AskURL", true)) << "empty counts as missing";
  EXPECT_TRUE(TControlFile::FromText("").Boolean("action", "AskURL", true));
  EXPECT_EQ(c.Integer("application", "appupdate"), 0);
  EXPECT_EQ(c.Integer("file1", "compressed"), 0);
  EXPECT_EQ(c.Text("action", "query"), "");
  EXPECT_FALSE(c.Count());
}

TEST(ControlFile, CountIsStrict) {
  EXPECT_FALSE(TControlFile::FromText("[files]\ncount=\n").Count());
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=0\n").Count(), 0);
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=-2\n").Count(), -2);
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=\"$10\"\n").Count(), 16);
  try {
    (void)TControlFile::FromText("[files]\ncount=two\n").Count();
    FAIL() << "no exception";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecConvert);
    EXPECT_STREQ(e.what(), "'two' is not a valid integer value");
  }
}

TEST(ControlFile, PathReadsRaiseConvertPrefixOncePerRead) {
  TNetUpdate nu{TPlatform{}};
  std::vector<std::string> seen;
  nu.OnConvertPrefix = [&](TNetUpdate&, std::string& path) {
    seen.push_back(path);
    if (path == "{GAME}") path = "/games/q";
  };
  const TControlFile c = TControlFile::FromText("[file1]\ntargetdir={GAME}\nurl=a\n");
  EXPECT_EQ(c.Path(nu, "file1", "targetdir"), "/games/q");
  EXPECT_EQ(c.Path(nu, "file1", "localversion"), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"{GAME}", ""}));
}

TEST(ControlFile, FilesOnDiskAndLongValues) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", "[action]\r\nmsg=" + std::string(3000, 'm') + "\r\n");
  const TControlFile c(tmp.Path().string() + "\\c.ini");
  EXPECT_EQ(c.Text("action", "msg"), std::string(2047, 'm'));
  const TControlFile missing(tmp / "none.ini");
  EXPECT_FALSE(missing.Count());
  EXPECT_EQ(missing.Text("update", "date"), "");
}

TEST(ControlFile, ExactlyTheNamedKeysArePrefixConverted) {
  std::set<std::string> converted;
  for (const TControlKey& k : ControlKeys()) {
    if (k.Type == ctPath) converted.insert(std::string(k.Section) + "." + std::string(k.Key));
  }
  for (const TControlKey& k : FileEntryKeys()) {
    if (k.Type == ctPath) converted.insert("fileN." + std::string(k.Key));
  }
  EXPECT_EQ(converted,
            (std::set<std::string>{"update.localversion", "application.appname",
                                   "application.appcomps", "action.htmldlg", "action.runbefore",
                                   "action.showURL", "action.runafter", "fileN.url",
                                   "fileN.localversion", "fileN.targetdir"}));
  EXPECT_EQ(FileSection(12), "file12");
}

}  // namespace
}  // namespace zen
