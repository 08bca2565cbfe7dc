// The whole road of an application update, with real processes only: `netupdate run` stands in
// for the launcher, fetches a control file and the new files from the HTTP test server, hands
// over and ends; the self-updater it wrote waits for it, installs and restarts the application.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/servers/test_servers.h"
#include "tests/support/blackbox.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a compressed program and a cabinet, serves them with a control file that names both, and
// runs one update in the application directory. The updater goes on after that run has ended, so
// the test polls for the marker that the restarted application writes. Installation comes before
// the restart, so once the marker exists the installed files can be checked.
TEST(FullUpdateRun, HandsOverToTheSelfUpdaterWhichInstallsAndRestarts) {
  ZEN_LINUX_ONLY(
      "the self-updater lies in the uid-named directory in TMPDIR and restarts a Linux "
      "program");
  TTempDir dir;
  const fs::path srv = dir.Path() / "srv", app = dir.Path() / "app",
                 tmp = dir.Path() / "tmp with blanks", staging = dir.Path() / "staging";
  for (const auto& d : {srv, app, tmp, staging / "data", app / "dl"}) fs::create_directories(d);
  const fs::path marker = dir.Path() / "marker.txt";

  WriteFile(app / "game.exe", "old game");
  WriteFile(staging / "game.exe", std::string(2000, 'G') + "new game");
  ASSERT_EQ(RunProgram({"mscompress", (staging / "game.exe").string()}).ExitCode, 0);
  fs::rename(staging / "game.exe_", srv / "game.exe_");
  WriteFile(staging / "data" / "level.dat", "level two");
  // gcab runs in the staging directory, so the cabinet holds the relative name data/level.dat,
  // which decides where the file lands later.
  ASSERT_EQ(
      RunProgram({"gcab", "-c", (srv / "new.cab").string(), "data/level.dat"}, {}, {}, staging)
          .ExitCode,
      0);

  // The server must start before the control file is written, because the file contains the
  // server's URLs.
  THttpTestServer server({srv});
  // The value of appcomps has quotes only in its middle: put between quotes, a" "b becomes "a"
  // "b", two separate arguments.
  WriteFile(srv / "update.ini", "[application]\nappupdate=1\nappname=" +
                                    std::string(ZEN_MARKER_PROGRAM) + " " + marker.string() +
                                    " restarted\nappcomps={APP}\\game.exe_\" \"{APP}\\dl\\new.cab\n"
                                    "[files]\ncount=2\n"
                                    "[file1]\nurl=" +
                                    server.Url("/game.exe_") +
                                    "\ntargetdir={APP}\n"
                                    "[file2]\nurl=" +
                                    server.Url("/new.cab") + "\ntargetdir={APP}\\dl\n");

  const TRunResult run = Netupdate().Run(
      {"run", "--type", "http", "--url", server.Url("/update.ini"), "--answers", "yes",
       "--on-restart", "allow"},
      {}, {{"TMPDIR", tmp.string()}, {"XDG_CONFIG_HOME", (dir.Path() / "config").string()}}, app);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string own = PrivateTempDir(tmp.string());
  // TMPDIR contains blanks, so the program path must be quoted in the command. Only the separator
  // before upd.exe is a backslash.
  EXPECT_NE(run.Out.find("exec \"" + own + "\\upd.exe\" "), std::string::npos) << run.Out;

  // The limit of 20 seconds keeps a failed handover from hanging the test.
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::exists(marker)) << run.Out;
  // The first line is the working directory: the application must restart where the update run was
  // started.
  EXPECT_EQ(ReadFile(marker), app.string() + "\nrestarted\n");
  EXPECT_TRUE(ReadFile(app / "game.exe") == std::string(2000, 'G') + "new game") << run.Out;
  EXPECT_EQ(ReadFile(app / "data" / "level.dat"), "level two");  // into the current directory
  EXPECT_FALSE(fs::exists(app / "dl" / "data"));
  EXPECT_TRUE(fs::exists(own + "/upd.exe"));
  EXPECT_FALSE(fs::exists(own + "/upd.ex_"));
}

}  // namespace
}  // namespace zen::test
