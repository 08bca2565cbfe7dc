#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TTempDir;

bool WaitForFile(const fs::path& path, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Children of this process that have ended but were not reaped.
int CountZombieChildren() {
  int count = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> ppid;
    if (state == 'Z' && ppid == ::getpid()) ++count;
  }
  return count;
}

TEST(TPosixShell, StartsProgramDirectlyWithoutShell) {
  TTempDir dir;
  TPosixShell shell;
  // Through a shell this would run a second command; here every word is an argument of touch.
  const std::string line =
      "/usr/bin/touch \"" + (dir / "a b") + "\" " + (dir / "c;touch") + " " + (dir / "$(d)");
  ASSERT_TRUE(shell.WinExec(line, SW_SHOW));
  ASSERT_TRUE(WaitForFile(dir / "$(d)"));
  EXPECT_TRUE(fs::exists(dir / "a b"));
  EXPECT_TRUE(fs::exists(dir / "c;touch"));
  EXPECT_FALSE(fs::exists(dir / "touch"));
}

TEST(TPosixShell, ProgramPathWithBackslashesIsMappedAndMissingProgramFails) {
  TTempDir dir;
  TPosixShell shell;
  ASSERT_TRUE(shell.WinExec("\"/usr/bin\\touch\" " + (dir / "mapped"), SW_SHOW));
  EXPECT_TRUE(WaitForFile(dir / "mapped"));
  EXPECT_FALSE(shell.WinExec(dir / "no-such-program", SW_SHOW));
  EXPECT_FALSE(shell.WinExec("", SW_SHOW));
  EXPECT_FALSE(shell.WinExec("\"\"   ", SW_SHOW));
  test::WriteFile(dir / "not-executable", "#!/bin/sh\ntouch x\n");
  EXPECT_FALSE(shell.WinExec(dir / "not-executable", SW_SHOW));
}

TEST(TPosixShell, StartedProgramsAreReaped) {
  TPosixShell shell;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(shell.WinExec("/bin/true", SW_SHOW));
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (CountZombieChildren() > 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(CountZombieChildren(), 0);
}

// xdg-open gets the address as one argument whatever it holds.
TEST(TPosixShell, ShellOpenPassesAddressAsOneArgument) {
  TTempDir dir;
  const std::string record = dir / "args";
  test::WriteFile(dir / "xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + record +
                      ".tmp\nmv " + record + ".tmp " + record + "\n");
  ASSERT_EQ(::chmod((dir / "xdg-open").c_str(), 0755), 0);
  const char* oldPath = std::getenv("PATH");
  test::TScopedEnv path("PATH", dir.Path().string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));
  TPosixShell shell;
  struct TCase {
    const char* Address;
    const char* Recorded;
  } cases[] = {
      {"http://example.invalid/a b?x=1&y=$(id);z", "[http://example.invalid/a b?x=1&y=$(id);z]\n"},
      {"--help", "[./--help]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    fs::remove(record);
    ASSERT_TRUE(shell.ShellOpen(c.Address));
    ASSERT_TRUE(WaitForFile(record));
    EXPECT_EQ(test::ReadFile(record), c.Recorded);
  }
  EXPECT_FALSE(shell.ShellOpen(""));
}

TEST(WaitForProcessEnd, ReturnsWhenTheProcessEndsAndNotBefore) {
  test::TChild child({"/bin/sleep", "60"});
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    WaitForProcessEnd(static_cast<uint32_t>(child.Pid()));
    done = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(done);
  child.Kill();
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(done);
  waiter.join();
}

TEST(WaitForProcessEnd, ReturnsAtOnceWithoutSuchProcess) {
  pid_t gone = -1;
  {
    test::TChild child({"/bin/true"});
    gone = child.Pid();
    child.Wait();
  }
  const auto start = std::chrono::steady_clock::now();
  WaitForProcessEnd(static_cast<uint32_t>(gone));
  WaitForProcessEnd(0);
  WaitForProcessEnd(0xFFFFFFFFu);  // would be -1, "every process", for kill()
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace zen
