// The restart handoff on Windows, with the real programs: update.exe waits for the process it is
// given, installs an SZDD and a cabinet component into the current directory and starts the
// application again with its whole command line; netupdate.exe runs an update with
// appupdate=1, writes the self-updater out of its resource "UPD" and hands over to it. The
// application is process_helper.exe under a name with blanks, which writes the command line it
// was started with to "<its path>.ran".
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "formats/szdd.h"
#include "platform/process.h"
#include "platform/win32/process.h"
#include "platform/win32/wide.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kNewGame = std::string(3000, 'G') + "new game";

std::string Helper() {
  const std::string self = ExecutablePath();
  return self.substr(0, self.find_last_of('\\')) + "\\process_helper.exe";
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool AwaitFile(const std::string& path) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!Exists(path) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Exists(path);
}

// An application directory with blanks in its name: the old game, the application program.
class Handoff : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fs::path(app_) / "dl");
    fs::create_directories(srv_);
    test::WriteFile(app_ + "\\game.exe", "old game");
    ASSERT_TRUE(CopyFileW(Utf8ToWide(Helper()).c_str(), Utf8ToWide(program_).c_str(), TRUE));
  }

  // The components as a publisher makes them: game.ex_ (SZDD of game.exe), new.cab.
  void MakeComponents(const std::string& dir) {
    test::WriteFile(dir + "\\game.ex_", SzddCompress(kNewGame, 'e'));
    ASSERT_TRUE(CopyFileW(Utf8ToWide(ZEN_CAB_FIXTURE).c_str(),
                          Utf8ToWide(dir + "\\new.cab").c_str(), TRUE));
  }

  void ExpectInstalledAndRestarted(const std::string& appLine) {
    ASSERT_TRUE(AwaitFile(program_ + ".ran")) << "the application was not started again";
    EXPECT_EQ(test::ReadFile(program_ + ".ran"), appLine);
    EXPECT_EQ(test::ReadFile(app_ + "\\game.exe"), kNewGame);
    // The cabinet goes into the current directory the self-updater was started in.
    EXPECT_EQ(fs::file_size(fs::path(app_) / "payload.txt"), 150000u);
    for (const std::string& name : test::DirectoryNames(app_)) {
      EXPECT_NE(name[0], '.') << "a temporary or backup file is left: " << name;
    }
  }

  test::TTempDir dir_;
  const std::string app_ = dir_ / "app with blanks";
  const std::string srv_ = dir_ / "srv";
  const std::string program_ = app_ + "\\stand in.exe";
};

TEST_F(Handoff, TheSelfUpdaterWaitsForItsProcessThenInstallsAndRestarts) {
  MakeComponents(app_);
  const TStartedProcess launcher =
      StartCommandLine("\"" + Helper() + "\" sleep 2500", SW_SHOW, false);
  ASSERT_TRUE(launcher.Started);
  // The shape of the handoff's line: the application's command line unquoted inside quotes.
  const std::string appLine = program_ + " restarted";
  const std::string line = "\"" + std::string(ZEN_UPDATE_EXE) + "\" " +
                           std::to_string(launcher.ProcessId) + " \"" + appLine + "\" \"" + app_ +
                           "\\game.ex_\" \"" + app_ + "\\new.cab\"";
  TStartedProcess updater;
  {
    test::TScopedCwd cwd(app_);
    updater = StartProcess(ZEN_UPDATE_EXE, line, SW_SHOW, false);
  }
  ASSERT_TRUE(updater.Started);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(test::ReadFile(app_ + "\\game.exe"), "old game") << "installed before the end";
  EXPECT_FALSE(Exists(program_ + ".ran"));
  WaitForProcessEnd(updater.ProcessId);
  ExpectInstalledAndRestarted(appLine);
  EXPECT_EQ(test::ReadFile(app_ + "\\game.ex_"), SzddCompress(kNewGame, 'e')) << "kept";
}

// A damaged second component stops the whole installation: the first component's target stays
// byte for byte as it was, no temporary or backup file is left, the application is started all
// the same, and the log in the temporary directory (this test's own) says so.
TEST_F(Handoff, ADamagedSecondComponentLeavesEveryFileAsItWas) {
  const std::string temp = dir_ / "temp";
  fs::create_directories(temp);
  test::TScopedEnv tmp("TMP", temp);
  test::TScopedEnv tempVariable("TEMP", temp);
  test::WriteFile(app_ + "\\game.ex_", SzddCompress(kNewGame, 'e'));
  const std::string level = SzddCompress(std::string(5000, 'L') + "new level", 't');
  test::WriteFile(app_ + "\\level.da_", level.substr(0, level.size() / 2));
  test::WriteFile(app_ + "\\level.dat", "old level");
  std::vector<std::string> expected = test::DirectoryNames(app_);
  expected.push_back("stand in.exe.ran");
  std::sort(expected.begin(), expected.end());

  const std::string appLine = program_ + " restarted";
  const std::string line = "\"" + std::string(ZEN_UPDATE_EXE) + "\" 0 \"" + appLine + "\" \"" +
                           app_ + "\\game.ex_\" \"" + app_ + "\\level.da_\"";
  TStartedProcess updater;
  {
    test::TScopedCwd cwd(app_);
    updater = StartProcess(ZEN_UPDATE_EXE, line, SW_SHOW, true);
  }
  ASSERT_TRUE(updater.Started);
  EXPECT_EQ(updater.ExitCode, 0u);
  ASSERT_TRUE(AwaitFile(program_ + ".ran")) << "the application was not started";
  EXPECT_EQ(test::ReadFile(program_ + ".ran"), appLine);
  EXPECT_EQ(test::ReadFile(app_ + "\\game.exe"), "old game");
  EXPECT_EQ(test::ReadFile(app_ + "\\level.dat"), "old level");
  EXPECT_EQ(test::DirectoryNames(app_), expected);
  const std::string log = test::ReadFile(temp + "\\update.log");
  EXPECT_NE(log.find("component " + app_ + "\\level.da_"), std::string::npos) << log;
  EXPECT_NE(log.find("the update is NOT installed"), std::string::npos) << log;
}

TEST_F(Handoff, AnUpdateRunHandsOverFromNetupdate) {
  MakeComponents(srv_);
  const std::string appLine = program_ + " restarted";
  test::WriteFile(srv_ + "\\update.ini", "[application]\nappupdate=1\nappname=" + appLine +
                                             "\nappcomps={APP}\\game.ex_\" \"{APP}\\dl\\new.cab\n"
                                             "[files]\ncount=2\n"
                                             "[file1]\nurl=" +
                                             srv_ +
                                             "\\game.ex_\ntargetdir={APP}\n"
                                             "[file2]\nurl=" +
                                             srv_ + "\\new.cab\ntargetdir={APP}\\dl\n");
  const std::string line = "\"" + std::string(ZEN_NETUPDATE_EXE) + "\" run --type file --url \"" +
                           srv_ + "\\update.ini\" --answers yes --on-restart allow";
  TStartedProcess run;
  {
    test::TScopedCwd cwd(app_);
    run = StartProcess(ZEN_NETUPDATE_EXE, line, SW_SHOW, true);
  }
  ASSERT_TRUE(run.Started);
  ASSERT_EQ(run.ExitCode, 0u);
  ExpectInstalledAndRestarted(appLine);
  EXPECT_TRUE(Exists(app_ + "\\dl\\new.cab"));
  // The self-updater was written out of netupdate.exe's resource into the temporary directory.
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::string updater = WideToUtf8(temp) + "upd.exe";
  ASSERT_TRUE(Exists(updater));
  EXPECT_FALSE(Exists(WideToUtf8(temp) + "upd.ex_"));
  EXPECT_EQ(test::ReadFile(updater).substr(0, 2), "MZ");
}

}  // namespace
}  // namespace zen
