// The built `netupdate run` against a server whose body never ends. The engine has no cancel of
// its own, so such a run goes on until the process is stopped from outside; stopping it must
// not cost the installation its earlier file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/connectivity.h"
#include "platform/posix/connectivity.h"
#include "tests/faults/fault_server.h"
#include "tests/faults/fault_world.h"
#include "tests/servers/test_servers.h"
#include "tests/support/blackbox.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NetupdateRunEndlessBody, RunsUntilStoppedAndTheEarlierFileSurvivesTheStop) {
  ZEN_LINUX_ONLY("the run is stopped with POSIX signals");
  if (!TLinuxConnectivity().IsConnected())
    GTEST_SKIP() << "this machine reports no network connection (no route beyond lo)";
  TFaultServer server([](TFaultServer::TReply& r, const std::string& path) {
    if (path != "/endless/game.dat") return false;
    if (!r.Head(200, "application/octet-stream", -1)) return true;
    const std::string block(65536, 'x');
    // Slowly enough that the few seconds of the test write only megabytes.
    while (r.Send(block) && r.Pause(10)) {
    }
    return true;
  });
  TTempDir dir;
  const fs::path data = dir.Path() / "app" / "data", tmp = dir.Path() / "tmp";
  fs::create_directories(data);
  fs::create_directories(tmp);
  const std::string old = "earlier good version\n";
  WriteFile(data / "game.dat", old);
  const std::string url = server.Url("/endless/game.dat");
  server.Serve("/update.ini", OneFileControl(url, data.string()));

  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    const auto run = Netupdate().Start(
        {"run", "--type", "http", "--url", server.Url("/update.ini"), "--prompt", "silent"},
        {{"TMPDIR", tmp.string()},
         {"XDG_CONFIG_HOME", (dir.Path() / "config").string()},
         {"LC_ALL", "C"}});
    bool ok = true;
    std::string line;
    while (ok && line != "status 3 0 Download : " + url) line = run->ReadLine(ok, 20000);
    ASSERT_TRUE(ok) << "the run never began the endless transfer";
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(run->HasEnded()) << "an endless body ended by itself";

    ::kill(run->Pid(), sig);
    EXPECT_EQ(run->Wait(), 128 + sig);
    EXPECT_EQ(ReadFile(data / "game.dat"), old);
    // A process that is stopped from outside leaves what arrived under a hidden name (the
    // target's part and its record, for a later run) and never in place of the real one.
    for (const auto& name : DirNames(data)) {
      if (name == "game.dat") continue;
      RecordProperty("leftover", name);
      EXPECT_TRUE(name == ".game.dat.resume-part" || name == ".game.dat.resume-info") << name;
      fs::remove(data / name);
    }
  }
}

// A run killed with SIGKILL part-way through a transfer leaves its part; the next run whose
// control file no longer names that address, writing into that directory, removes it.
TEST(NetupdateRunKilled, TheNextRunRemovesThePartialFileOfTheKilledRun) {
  ZEN_LINUX_ONLY("the run is killed with a POSIX signal; its partial file is named by its pid");
  if (!TLinuxConnectivity().IsConnected())
    GTEST_SKIP() << "this machine reports no network connection (no route beyond lo)";
  TTempDir dir;
  const fs::path srv = dir.Path() / "srv", data = dir.Path() / "app" / "data",
                 tmp = dir.Path() / "tmp";
  for (const auto& d : {srv, data, tmp}) fs::create_directories(d);
  THttpTestServer server({srv});
  // 200000 of 200001 bytes, then nothing for 30 s.
  const std::string stalled = server.Url("/_/stall/200000/30");
  WriteFile(srv / "first.ini", OneFileControl(stalled, data.string()));
  WriteFile(srv / "second.ini", OneFileControl(server.Url("/_/size/5000"), data.string()));
  const std::map<std::string, std::string> env = {
      {"TMPDIR", tmp.string()},
      {"XDG_CONFIG_HOME", (dir.Path() / "config").string()},
      {"LC_ALL", "C"}};
  auto command = [&](const std::string& control) {
    return std::vector<std::string>{"run",      "--type", "http", "--url", server.Url(control),
                                    "--prompt", "silent"};
  };

  std::string leftover;
  {
    const auto run = Netupdate().Start(command("/first.ini"), env);
    bool ok = true;
    std::string line;
    while (ok && line != "status 3 0 Download : " + stalled) line = run->ReadLine(ok, 20000);
    ASSERT_TRUE(ok) << "the run never began the transfer";
    // Killed once the part holds data.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (leftover.empty() && std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename();
        if (name == ".30.resume-part" && fs::file_size(entry.path()) > 0) leftover = name;
      }
      if (leftover.empty()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(leftover.empty()) << "no partial file appeared";
    ::kill(run->Pid(), SIGKILL);
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
  }
  EXPECT_EQ(DirNames(data), (std::vector<std::string>{".30.resume-info", leftover}));

  const TRunResult second = Netupdate().Run(command("/second.ini"), {}, env);
  ASSERT_EQ(second.ExitCode, 0) << second.Out << second.Err;
  EXPECT_EQ(DirNames(data), std::vector<std::string>{"5000"});
  EXPECT_EQ(ReadFile(data / "5000"), PatternBody(5000));
}

}  // namespace
}  // namespace zen::test
