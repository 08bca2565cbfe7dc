// The launcher program as a real process: the single-instance rule, the data file beside the
// executable, the Exit command under a virtual X display, and a screenshot of the window.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/servers/test_servers.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::TChild;

const std::string kLauncher = ZEN_LAUNCHER_EXE;

// A private runtime directory, so the lock of one test never meets another's.
struct TInstanceEnv {
  test::TTempDir dir;
  std::map<std::string, std::string> Env(std::map<std::string, std::string> extra = {}) const {
    extra["XDG_RUNTIME_DIR"] = dir.Path().string();
    extra.emplace("QT_QPA_PLATFORM", "offscreen");
    extra["ZEN_LAUNCHER_REPORT"] = "-";
    extra["LSAN_OPTIONS"] = "suppressions=" ZEN_LSAN_SUPPRESSIONS;
    return extra;
  }
};

// Reads the report of a launcher up to its "painted" line; the lines before it.
bool ReadReport(TChild& child, std::vector<std::string>& lines, int timeoutMs = 20000,
                const std::string& end = "painted") {
  for (;;) {
    bool ok = false;
    const std::string line = child.ReadLine(ok, timeoutMs);
    if (!ok) return false;
    if (line == end) return true;
    lines.push_back(line);
  }
}

// True when the system has a route beyond loopback (the launcher's engine checks for one).
bool HasNetworkRoute() {
  const std::string routes = test::ReadFile("/proc/net/route");
  std::istringstream in(routes);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.rfind("lo", 0) != 0 && !line.empty()) return true;
  }
  return false;
}

bool Alive(pid_t pid) {
  return kill(pid, 0) == 0;
}

// A click of the display's pointer at (x, y) of its screen, through xdotool.
::testing::AssertionResult ClickAt(const test::TVirtualDisplay& display, int x, int y) {
  const test::TRunResult r =
      test::RunProgram({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
                       {}, {{"DISPLAY", display.Display()}});
  if (r.ExitCode == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xdotool: " << r.Err;
}

std::string FindLine(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (line.rfind(name + " ", 0) == 0) return line;
  }
  return {};
}

TEST(LauncherProcess, SecondInstanceEndsAtOnceAndSilently) {
  TInstanceEnv env;
  TChild first({kLauncher}, env.Env());
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(first, report));

  const auto start = std::chrono::steady_clock::now();
  const test::TRunResult second = test::RunProgram({kLauncher, "--any", "argument"}, {}, env.Env());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_EQ(second.Out, "");  // no window was created: nothing reported
  EXPECT_EQ(second.Err, "");
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(Alive(first.Pid()));  // the first is not disturbed
  first.Kill();

  // Once the first has gone, a new launcher runs.
  TChild third({kLauncher}, env.Env());
  std::vector<std::string> again;
  EXPECT_TRUE(ReadReport(third, again));
  third.Kill();
}

TEST(LauncherProcess, LaunchersStartedTogetherLeaveExactlyOneRunning) {
  TInstanceEnv env;
  constexpr int kCount = 4;
  std::vector<std::unique_ptr<TChild>> children;
  for (int i = 0; i < kCount; ++i)
    children.push_back(std::make_unique<TChild>(std::vector<std::string>{kLauncher}, env.Env()));
  int running = 0;
  for (auto& child : children) {
    std::vector<std::string> lines;
    if (ReadReport(*child, lines)) {
      ++running;
      EXPECT_TRUE(Alive(child->Pid()));
    } else {
      EXPECT_EQ(child->Wait(), 0);
    }
  }
  EXPECT_EQ(running, 1);
  for (auto& child : children) child->Kill();
}

TEST(LauncherProcess, DataFileBesideACopyOfTheExecutable) {
  TInstanceEnv env;
  test::TTempDir install;
  test::TTempDir elsewhere;
  const fs::path copy = install.Path() / "ZentrelLoader";
  fs::copy_file(kLauncher, copy);
  test::WriteFile(install.Path() / "ZentrelLoader.dat",
                  "[zentrel]\nPlayBtn=Play the Game\nupdatebtn=Get Updates\n");
  // A data file in the current directory is not the one read.
  test::WriteFile(elsewhere.Path() / "ZentrelLoader.dat", "[Zentrel]\nPlayBtn=Wrong\n");
  TChild launcher({"/usr/bin/env", "-C", elsewhere.Path().string(), copy.string()}, env.Env());
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(launcher, report));
  EXPECT_EQ(FindLine(report, "btnPlay"), "btnPlay 328 248 105 33 1 Play the Game");
  EXPECT_EQ(FindLine(report, "btnUpdate"), "btnUpdate 182 248 105 33 1 Get Updates");
  EXPECT_EQ(FindLine(report, "btnHome"), "btnHome 35 248 105 33 1 Home Page");
  launcher.Kill();
}

TEST(LauncherProcess, QtNeverSeesTheCommandLine) {
  // Qt would act on these: an unknown platform plugin ends the program before any window.
  TInstanceEnv env;
  TChild launcher({kLauncher, "-platform", "no-such-platform", "-style", "no-such-style",
                   "-reverse", "-session", "x"},
                  env.Env());
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(launcher, report));
  EXPECT_EQ(FindLine(report, "btnPlay"), "btnPlay 328 248 105 33 1 Play Quelmar");
  launcher.Kill();
}

TEST(LauncherProcess, PlayFromAnotherDirectoryStartsTheGameOfTheInstallation) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  test::TTempDir install;
  test::TTempDir elsewhere;
  // The game records the directory it was started in; a game of the same name in the directory
  // the launcher was started from must not run.
  const auto writeGame = [](const fs::path& dir, const std::string& marker) {
    test::WriteFile(dir / "game.sh", "#!/bin/sh\npwd > \"" + (dir / marker).string() +
                                         ".tmp\"\nmv \"" + (dir / marker).string() + ".tmp\" \"" +
                                         (dir / marker).string() + "\"\n");
    chmod((dir / "game.sh").c_str(), 0755);
  };
  writeGame(install.Path(), "played");
  writeGame(elsewhere.Path(), "wrong");
  const fs::path copy = install.Path() / "ZentrelLoader";
  fs::copy_file(kLauncher, copy);
  test::WriteFile(install.Path() / "ZentrelLoader.dat", "[Zentrel]\nGame=game.sh\n");

  test::TVirtualDisplay x;
  ASSERT_FALSE(x.Display().empty());
  TInstanceEnv env;
  TChild launcher({"/usr/bin/env", "-C", elsewhere.Path().string(), copy.string()},
                  env.Env({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.Display()}}));
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(launcher, report));
  ASSERT_TRUE(ClickAt(x, 272 + 328 + 52, 204 + 248 + 16));
  std::vector<std::string> after;
  ASSERT_TRUE(ReadReport(launcher, after, 20000, "done"));
  ASSERT_TRUE(fs::exists(install.Path() / "played"));
  EXPECT_EQ(test::ReadFile(install.Path() / "played"),
            fs::canonical(install.Path()).string() + "\n");
  EXPECT_FALSE(fs::exists(elsewhere.Path() / "wrong"));
  launcher.Kill();
}

TEST(LauncherProcess, ExitCommandUnderXEndsWithCodeZero) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  test::TVirtualDisplay x;
  ASSERT_FALSE(x.Display().empty());
  TInstanceEnv env;
  const fs::path artifacts = ZEN_ARTIFACT_DIR;
  fs::create_directories(artifacts);
  const fs::path shot = artifacts / "launcher.png";
  fs::remove(shot);
  TChild launcher({kLauncher, "ignored", "--arguments"},
                  env.Env({{"QT_QPA_PLATFORM", "xcb"},
                           {"DISPLAY", x.Display()},
                           {"ZEN_LAUNCHER_SCREENSHOT", shot.string()}}));
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(launcher, report));
  // Centred on the 1024 x 768 screen with the background's size.
  ASSERT_EQ(FindLine(report, "window"), "window 272 204 480 360 1");

  // The screenshot shows the window's pictures where the layout puts them.
  const QImage screen(QString::fromStdString(shot.string()));
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.size(), QSize(1024, 768));
  EXPECT_EQ(screen.pixelColor(10, 10), QColor(0, 0, 0));                // outside the window
  EXPECT_NE(screen.pixelColor(272 + 240, 204 + 100), QColor(0, 0, 0));  // the artwork
  (void)screen.copy(272, 204, 480, 360)
      .save(QString::fromStdString((artifacts / "launcher-window.png").string()));

  // A press on Exit that ends outside does not end the program; a click does, with code 0.
  const auto xdo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return test::RunProgram(args, {}, {{"DISPLAY", x.Display()}}).ExitCode;
  };
  const std::string ex = std::to_string(272 + 462), ey = std::to_string(204 + 17);
  ASSERT_EQ(xdo({"mousemove", ex, ey, "mousedown", "1", "mousemove", "300", "300", "mouseup", "1"}),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(Alive(launcher.Pid()));
  ASSERT_EQ(xdo({"mousemove", ex, ey, "click", "1"}), 0);
  EXPECT_EQ(launcher.Wait(), 0);
}

TEST(LauncherProcess, WhileTheGameRunsASecondLauncherEndsAndTheGameHoldsNoLock) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  test::TTempDir install;
  const fs::path game = install.Path() / "game.sh";
  const fs::path pidFile = install.Path() / "game.pid";
  test::WriteFile(game, "#!/bin/sh\necho $$ > \"" + pidFile.string() + ".tmp\"\nmv \"" +
                            pidFile.string() + ".tmp\" \"" + pidFile.string() +
                            "\"\nexec sleep 30\n");
  chmod(game.c_str(), 0755);
  const fs::path copy = install.Path() / "ZentrelLoader";
  fs::copy_file(kLauncher, copy);
  test::WriteFile(install.Path() / "ZentrelLoader.dat", "[Zentrel]\nGame=" + game.string() + "\n");

  test::TVirtualDisplay x;
  ASSERT_FALSE(x.Display().empty());
  TInstanceEnv env;
  const auto xEnv = env.Env({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.Display()}});
  auto first = std::make_unique<TChild>(std::vector<std::string>{copy.string()}, xEnv);
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(*first, report));
  ASSERT_TRUE(ClickAt(x, 272 + 328 + 52, 204 + 248 + 16));
  for (int i = 0; i < 200 && !fs::exists(pidFile); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(pidFile));
  const pid_t gamePid = std::stoi(test::ReadFile(pidFile));

  // The first launcher waits for the game and still runs: a second one ends silently.
  const test::TRunResult second = test::RunProgram({copy.string()}, {}, xEnv);
  EXPECT_EQ(second.ExitCode, 0);
  EXPECT_EQ(second.Out, "");
  EXPECT_TRUE(Alive(first->Pid()));

  // Once the launcher is gone the game alone does not keep others out.
  first->Kill();
  first.reset();
  EXPECT_TRUE(Alive(gamePid));
  TChild third({copy.string()}, xEnv);
  std::vector<std::string> again;
  EXPECT_TRUE(ReadReport(third, again));
  third.Kill();
  kill(gamePid, SIGKILL);
}

TEST(LauncherProcess, UpdateFromTheWindowDownloadsAndReturnsToTheNormalScreen) {
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  if (!HasNetworkRoute()) GTEST_SKIP() << "no network route: the engine would not connect";
  test::TTempDir root;
  test::TTempDir install;
  const fs::path target = install.Path() / "data";
  test::THttpTestServer::TOptions options;
  options.Root = root.Path();
  test::THttpTestServer server(options);
  test::WriteFile(root.Path() / "update.ini",
                  "[files]\ncount=1\n[file1]\nurl=" + server.Url("/_/slow/60000/4096/5") +
                      "\ntargetdir=" + target.string() + "\n");
  const fs::path copy = install.Path() / "ZentrelLoader";
  fs::copy_file(kLauncher, copy);
  test::WriteFile(install.Path() / "ZentrelLoader.dat",
                  "[Zentrel]\nUpdate=" + server.Url("/update.ini") + "\n");

  test::TVirtualDisplay x;
  ASSERT_FALSE(x.Display().empty());
  TInstanceEnv env;
  TChild launcher({copy.string()}, env.Env({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.Display()}}));
  std::vector<std::string> report;
  ASSERT_TRUE(ReadReport(launcher, report));
  ASSERT_EQ(FindLine(report, "window"), "window 272 204 480 360 1");
  ASSERT_TRUE(ClickAt(x, 272 + 182 + 52, 204 + 248 + 16));
  std::vector<std::string> after;
  ASSERT_TRUE(ReadReport(launcher, after, 60000, "done"));
  EXPECT_EQ(fs::file_size(target / "5"), 60000u);
  // Back on the normal screen, with the last progress report still in the hidden labels (the
  // local path in the system's form).
  EXPECT_EQ(FindLine(after, "btnPlay"), "btnPlay 328 248 105 33 1 Play Quelmar");
  EXPECT_EQ(FindLine(after, "btnUpdate"), "btnUpdate 182 248 105 33 1 Update");
  EXPECT_EQ(FindLine(after, "imgUpdate"), "imgUpdate 46 120 388 186 0");
  EXPECT_EQ(FindLine(after, "lblprogress"), "lblprogress 75 258 331 13 0 60000 of 60000");
  EXPECT_EQ(FindLine(after, "lblFileName"),
            "lblFileName 75 192 331 25 0 " + target.string() + "/5");
  launcher.Kill();
}

}  // namespace
}  // namespace zen
