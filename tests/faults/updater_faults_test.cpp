// The self-updater when the world does not cooperate: the process it waits for never ends, a
// component vanishes while it waits, a component is damaged. Real processes: the built
// `update`, a sleeping process in place of the launcher, /usr/bin/touch as the application.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "formats/szdd.h"
#include "tests/faults/fault_world.h"
#include "tests/servers/test_servers.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class UpdaterFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(App);
    WriteFile(App + "/game.exe", kOld);
    WriteFile(App + "/game.exe_", SzddCompress(kNew, '\0'));  // expands to game.exe
  }
  // The command line that starts the "application": it leaves the marker file.
  std::string AppCommand() const { return "\"/usr/bin/touch\" \"" + Marker + "\""; }
  bool Started() const {
    return WaitUntil([&] { return fs::exists(Marker); }, 10s);
  }

  const std::string kOld = "old game\n";
  const std::string kNew = PatternBody(40000);
  TTempDir Dir;
  std::string App = Dir / "app";
  std::string Marker = Dir / "started";
};

TEST_F(UpdaterFaults, WaitsForAProcessThatDoesNotEndAndInstallsOnlyAfterIt) {
  TChild launcher({"/bin/sleep", "1000"});
  TChild updater(
      {ZEN_UPDATE_PROGRAM, std::to_string(launcher.Pid()), AppCommand(), App + "/game.exe_"});

  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(updater.HasEnded()) << "the self-updater gave up waiting";
  EXPECT_EQ(ReadFile(App + "/game.exe"), kOld);
  EXPECT_FALSE(fs::exists(Marker));

  launcher.Kill();
  launcher.Wait();
  ASSERT_TRUE(WaitUntil([&] { return updater.HasEnded(); }, 20s));
  EXPECT_EQ(updater.Wait(), 0);
  EXPECT_TRUE(ReadFile(App + "/game.exe") == kNew);
  EXPECT_TRUE(Started());
}

TEST_F(UpdaterFaults, ComponentThatVanishesWhileItWaitsIsSkipped) {
  TChild launcher({"/bin/sleep", "1000"});
  TChild updater(
      {ZEN_UPDATE_PROGRAM, std::to_string(launcher.Pid()), AppCommand(), App + "/game.exe_"});
  std::this_thread::sleep_for(500ms);
  fs::remove(App + "/game.exe_");
  launcher.Kill();
  launcher.Wait();

  ASSERT_TRUE(WaitUntil([&] { return updater.HasEnded(); }, 20s));
  EXPECT_EQ(updater.Wait(), 0);
  EXPECT_EQ(ReadFile(App + "/game.exe"), kOld);
  EXPECT_TRUE(Started());  // the application is started again all the same
}

TEST_F(UpdaterFaults, DamagedComponentsLeaveTheOldFileWhole) {
  const std::string good = ReadFile(App + "/game.exe_");
  auto withLength = [&](uint32_t length) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[10 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return s;
  };
  const struct {
    const char* Name;
    std::string Component;
  } rows[] = {
      {"HeaderSaysMore", withLength(static_cast<uint32_t>(kNew.size()) + 1000)},
      {"HeaderSaysFourGiB", withLength(0xFFFFFFFFu)},
      {"StreamCutInHalf", good.substr(0, good.size() / 2)},
      {"HeaderOnly", good.substr(0, kSzddHeaderSize)},
      {"Empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteFile(App + "/game.exe_", row.Component);
    fs::remove(Marker);
    // Process id 0: nothing to wait for.
    const auto run = RunProgram({ZEN_UPDATE_PROGRAM, "0", AppCommand(), App + "/game.exe_"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(ReadFile(App + "/game.exe"), kOld);
    EXPECT_EQ(ReadFile(App + "/game.exe_"), row.Component);
    EXPECT_EQ(DirNames(App), (std::vector<std::string>{"game.exe", "game.exe_"}));
    EXPECT_TRUE(Started());
  }
}

}  // namespace
}  // namespace zen::test
