#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/shell.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TTempDir;
using test::WaitForFile;

// Children of this process that have ended but were not reaped.
// Children of this process: all of them, or only those that ended and were not reaped.
int CountChildren(bool zombiesOnly) {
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
    if ((state == 'Z' || !zombiesOnly) && ppid == ::getpid()) ++count;
  }
  return count;
}

int CountZombieChildren() {
  return CountChildren(true);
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
  // Until every child has ended and been reaped: one that still runs is no zombie yet.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (CountChildren(false) > 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(CountZombieChildren(), 0);
}

// What a started program inherits of ours: a descriptor left without close-on-exec, an ignored
// signal (SIGWINCH and SIGURG are not among those a front end commonly resets), a blocked
// signal. The child reports its /proc status lines and whether that descriptor is open.
class TInheritance {
 public:
  TInheritance() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    leaked_ = ::fcntl(fd, F_DUPFD, 47);  // F_DUPFD: the copy is inherited across exec
    ::close(fd);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGWINCH, &ignore, &oldWinch_);
    ::sigaction(SIGURG, &ignore, &oldUrg_);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask_);
  }
  ~TInheritance() {
    ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    ::sigaction(SIGURG, &oldUrg_, nullptr);
    ::sigaction(SIGWINCH, &oldWinch_, nullptr);
    ::close(leaked_);
  }
  TInheritance(const TInheritance&) = delete;
  TInheritance& operator=(const TInheritance&) = delete;

  int Leaked() const { return leaked_; }
  // A command that writes the report to out (complete once it exists).
  std::vector<std::string> Reporter(const std::string& out) const {
    const std::string fd = std::to_string(leaked_);
    return {"/bin/sh", "-c",
            // Read with builtins only: the shell blocks its signals while it forks a command,
            // so a grep child could catch the shell's mask in that moment.
            "while IFS= read -r l; do case $l in SigIgn:*|SigBlk:*) echo \"$l\";; esac; "
            "done < /proc/$$/status > \"$1.tmp\"; "
            "if [ -e /proc/$$/fd/" +
                fd +
                " ]; then echo inherited >> \"$1.tmp\"; fi; "
                "sleep 0.2; mv \"$1.tmp\" \"$1\"",
            "sh", out};
  }

 private:
  int leaked_ = -1;
  struct sigaction oldWinch_ {
  }, oldUrg_{};
  sigset_t oldMask_{};
};

// The child's report in short: "blocked <hex> ignored <hex>" over the standard signals 1-31
// (glibc's posix_spawn leaves its own internal signals 32 and 33 ignored in every child, out of
// our reach), then " inherited" when our descriptor was open in it.
std::string Report(const fs::path& path) {
  std::istringstream in(test::ReadFile(path));
  std::string line, out;
  while (std::getline(in, line)) {
    if (line == "inherited") {
      out += " inherited";
      continue;
    }
    const auto tab = line.find('\t');
    const unsigned long long bits = std::stoull(line.substr(tab + 1), nullptr, 16) & 0x7fffffffULL;
    std::ostringstream hex;
    hex << std::hex << bits;
    out += (out.empty() ? "" : " ") +
           std::string(line.starts_with("SigBlk") ? "blocked " : "ignored ") + hex.str();
  }
  return out;
}

// Both ways of starting a program give the child the same clean start: nothing of ours from
// descriptor 3 up, no ignored and no blocked signal. StartProgramAndWait returns only once the
// child has ended (its report is complete) and leaves no zombie.
TEST(StartProgram, BothStartsCloseOurDescriptorsAndResetEverySignal) {
  TTempDir dir;
  const TInheritance ours;
  ASSERT_GE(ours.Leaked(), 47);

  ASSERT_TRUE(StartProgramAndWait(ours.Reporter(dir / "waited")));
  ASSERT_TRUE(fs::exists(dir / "waited")) << "returned before the program ended";
  EXPECT_EQ(Report(dir / "waited"), "blocked 0 ignored 0");
  EXPECT_EQ(CountZombieChildren(), 0);

  ASSERT_TRUE(StartProgram(ours.Reporter(dir / "detached")));
  ASSERT_TRUE(WaitForFile(dir / "detached"));
  EXPECT_EQ(Report(dir / "detached"), "blocked 0 ignored 0");

  EXPECT_FALSE(StartProgramAndWait({(dir / "missing")}));
  EXPECT_FALSE(StartProgramAndWait({}));
}

// A script that records its arguments, one "[arg]" a line, in <record dir>/ran-<tag>.
void WriteRecorder(const fs::path& path, const fs::path& recordDir, const std::string& tag,
                   mode_t mode = 0755) {
  fs::create_directories(path.parent_path());
  const std::string out = (recordDir / ("ran-" + tag)).string();
  test::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out +
                            ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n");
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The recorders that ran, with what they recorded.
std::map<std::string, std::string> Ran(const fs::path& recordDir) {
  std::map<std::string, std::string> ran;
  for (const auto& e : fs::directory_iterator(recordDir)) {
    const std::string name = e.path().filename();
    if (name.starts_with("ran-") && !name.ends_with(".tmp"))
      ran[name.substr(4)] = test::ReadFile(e.path());
  }
  return ran;
}

// A command line, the recorder (its tag) that must be the one to run, and what it must record.
struct TRunCase {
  const char* Name;
  std::string Line;
  std::string Tag;
  std::string Recorded;
};

// Starts each line through the shell; exactly its recorder runs, with its arguments.
void ExpectEachRuns(TPosixShell& shell, const fs::path& rec, std::span<const TRunCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(shell.WinExec(c.Line, SW_SHOW));
    ASSERT_TRUE(WaitForFile(rec / ("ran-" + c.Tag)));
    EXPECT_EQ(Ran(rec), (std::map<std::string, std::string>{{c.Tag, c.Recorded}}));
    fs::remove(rec / ("ran-" + c.Tag));
  }
}

// An installation whose directories hold blanks, started through WinExec the way runbefore,
// runafter and the self-updater's restart start it. Each line must start exactly the recorder
// named, with the arguments given.
TEST(TPosixShell, ProgramInAPathWithBlanks) {
  TTempDir dir;
  const fs::path rec = dir.Path() / "records";
  fs::create_directories(rec);
  const fs::path game = dir.Path() / "My Games" / "Quel mar" / "game";
  WriteRecorder(game, rec, "game");
  // Our own files that are no programs: a shorter prefix without execute permission, and a
  // directory that a prefix names.
  WriteRecorder(dir.Path() / "My Games" / "Quel", rec, "not-executable", 0644);
  // Our own executable shorter prefix is the program, as on the platform the lines come from.
  WriteRecorder(dir.Path() / "Own", rec, "own-prefix");
  fs::create_directories(dir.Path() / "Own Pre" / "fix");
  WriteRecorder(dir.Path() / "Own Pre" / "fix" / "game", rec, "own-game");

  const std::string d = dir.Path().string();
  const TRunCase cases[] = {
      {"unquoted", d + "/My Games/Quel mar/game", "game", ""},
      {"arguments_after_blanks", d + "/My Games/Quel mar/game -x \"a b\"", "game", "[-x]\n[a b]\n"},
      {"quoted_with_arguments", "\"" + d + "/My Games/Quel mar/game\" one \"two three\"", "game",
       "[one]\n[two three]\n"},
      {"backslashes", d + "\\My Games\\Quel mar\\game 1", "game", "[1]\n"},
      {"own_shorter_prefix", d + "/Own Pre/fix/game x", "own-prefix", "[Pre/fix/game]\n[x]\n"},
  };
  TPosixShell shell;
  ExpectEachRuns(shell, rec, cases);
  // Nothing acceptable on the line: nothing starts.
  EXPECT_FALSE(shell.WinExec(d + "/My Games/Quel", SW_SHOW));
  EXPECT_FALSE(shell.WinExec(d + "/My Games", SW_SHOW));
}

// A file another user planted at a shorter prefix of the installation's path, or at a bare
// name's place, is passed over; the same file of our own would run.
TEST(TPosixShell, ProgramsOfAnotherUserNeverRun) {
  TTempDir dir;
  const fs::path rec = dir.Path() / "records";
  fs::create_directories(rec);
  constexpr uid_t kOther = 65534;
  if (::geteuid() == kOther) GTEST_SKIP() << "the tests run as the user that stands for another";
  const fs::path planted = dir.Path() / "My";
  WriteRecorder(planted, rec, "planted");
  if (::chown(planted.c_str(), kOther, kOther) != 0) {
    GTEST_SKIP() << "a file cannot be given to another user here (not root): "
                 << std::strerror(errno);
  }
  // A link of another user to a program of ours is planted as well.
  WriteRecorder(dir.Path() / "target", rec, "linked");
  fs::create_directories(dir.Path() / "My Games");
  fs::create_symlink(dir.Path() / "target", dir.Path() / "My Games" / "Quel");
  ASSERT_EQ(::lchown((dir.Path() / "My Games" / "Quel").c_str(), kOther, kOther), 0);
  WriteRecorder(dir.Path() / "My Games" / "Quel mar" / "game", rec, "game");
  // A bare name: another user's file in the current directory, ours further along PATH.
  const fs::path cwd = dir.Path() / "cwd";
  WriteRecorder(cwd / "tool", rec, "planted-tool");
  ASSERT_EQ(::chown((cwd / "tool").c_str(), kOther, kOther), 0);
  WriteRecorder(dir.Path() / "bin" / "tool", rec, "tool");
  test::TScopedCwd inCwd(cwd);
  test::TScopedEnv path("PATH", (dir.Path() / "bin").string());

  TPosixShell shell;
  const std::string line = dir.Path().string() + "/My Games/Quel mar/game -x";
  ASSERT_TRUE(shell.WinExec(line, SW_SHOW));
  ASSERT_TRUE(WaitForFile(rec / "ran-game"));
  ASSERT_TRUE(shell.WinExec("tool a", SW_SHOW));
  ASSERT_TRUE(WaitForFile(rec / "ran-tool"));
  EXPECT_EQ(Ran(rec), (std::map<std::string, std::string>{{"game", "[-x]\n"}, {"tool", "[a]\n"}}));

  // Given to us, the planted file is what the line names first: the check above is what kept it
  // from running.
  fs::remove(rec / "ran-game");
  ASSERT_EQ(::chown(planted.c_str(), ::geteuid(), ::getegid()), 0);
  ASSERT_TRUE(shell.WinExec(line, SW_SHOW));
  ASSERT_TRUE(WaitForFile(rec / "ran-planted"));
  EXPECT_EQ(test::ReadFile(rec / "ran-planted"), "[Games/Quel]\n[mar/game]\n[-x]\n");
}

// A bare name is looked for in the application's directory, then the current directory, then
// PATH, passing over files that are not executable.
TEST(TPosixShell, BareNamesAreLookedForInTheirDirectories) {
  TTempDir dir;
  const fs::path rec = dir.Path() / "records";
  fs::create_directories(rec);
  const fs::path cwd = dir.Path() / "cwd";
  const fs::path bin1 = dir.Path() / "bin one";
  const fs::path bin2 = dir.Path() / "bin2";
  WriteRecorder(cwd / "both", rec, "cwd-both");
  WriteRecorder(bin2 / "both", rec, "path-both");
  WriteRecorder(bin1 / "tool", rec, "not-executable", 0644);
  WriteRecorder(bin2 / "tool", rec, "path-tool");
  WriteRecorder(bin2 / "my tool", rec, "path-my-tool");
  test::TScopedCwd inCwd(cwd);
  test::TScopedEnv path("PATH", bin1.string() + "::" + bin2.string());

  const TProgramLookup lookup = ProgramLookup();
  ASSERT_EQ(lookup.Directories.size(), 5u);
  EXPECT_EQ(lookup.Directories[0],
            fs::canonical("/proc/self/exe").parent_path().string() + "/");  // the application's
  EXPECT_EQ(lookup.Directories[1], cwd.string());

  const TRunCase cases[] = {
      {"current_directory_before_path", "both 1", "cwd-both", "[1]\n"},
      {"not_executable_passed_over", "tool", "path-tool", ""},
      {"bare_name_with_blank", "my tool \"x y\"", "path-my-tool", "[x y]\n"},
  };
  TPosixShell shell;
  ExpectEachRuns(shell, rec, cases);
  EXPECT_FALSE(shell.WinExec("no-such-tool", SW_SHOW));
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

// The wait with a pidfd and its fallback for kernels without one.
struct TWaiter {
  const char* Name;
  void (*Wait)(uint32_t);
};
const TWaiter kWaiters[] = {{"pidfd", WaitForProcessEnd}, {"polling", WaitForProcessEndPolling}};

TEST(WaitForProcessEnd, ReturnsWhenTheProcessEndsAndNotBefore) {
  for (const TWaiter& w : kWaiters) {
    SCOPED_TRACE(w.Name);
    test::TChild child({"/bin/sleep", "60"});
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      w.Wait(static_cast<uint32_t>(child.Pid()));
      done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done);
    child.Kill();  // and reaped: the fallback counts a zombie as running
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(done);
    waiter.join();
  }
}

TEST(WaitForProcessEnd, ReturnsAtOnceWithoutSuchProcess) {
  pid_t gone = -1;
  {
    test::TChild child({"/bin/true"});
    gone = child.Pid();
    child.Wait();
  }
  for (const TWaiter& w : kWaiters) {
    SCOPED_TRACE(w.Name);
    const auto start = std::chrono::steady_clock::now();
    w.Wait(static_cast<uint32_t>(gone));
    w.Wait(0);
    w.Wait(0xFFFFFFFFu);  // would be -1, "every process", for kill()
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

// Runs wait(pid) as the user kOther in a child process; true when it returned within 10 s.
bool ReturnsAsAnotherUser(void (*wait)(uint32_t), pid_t pid, uid_t other) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(other) != 0 || ::setuid(other) != 0) _exit(3);
    wait(static_cast<uint32_t>(pid));
    _exit(0);
  }
  const auto end = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The self-updater waits for its launcher, which runs as the same user. A process of another
// user under that id means the launcher has ended and its id was given again: the wait ends.
TEST(WaitForProcessEnd, ProcessOfAnotherUserEndsTheWait) {
  if (::geteuid() != 0) {
    // Without root, process 1 of another user serves, when the system shows one.
    if (::kill(1, 0) == 0 || errno != EPERM) GTEST_SKIP() << "no process of another user to use";
    for (const TWaiter& w : kWaiters) {
      SCOPED_TRACE(w.Name);
      const auto start = std::chrono::steady_clock::now();
      w.Wait(1);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    return;
  }
  test::TChild ours({"/bin/sleep", "60"});
  for (const TWaiter& w : kWaiters) {
    SCOPED_TRACE(w.Name);
    EXPECT_TRUE(ReturnsAsAnotherUser(w.Wait, ours.Pid(), 65534));
  }
  EXPECT_FALSE(ours.HasEnded());
}

}  // namespace
}  // namespace zen
