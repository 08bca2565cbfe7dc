// Starting programs and waiting for them on Windows, with real processes: process_helper.exe
// (built beside this program) records the command line it was given in "<its path>.ran" and
// ends with the exit code it is asked for, after a pause, or after another process.
#include "platform/process.h"
#include "platform/win32/process.h"
#include "platform/win32/shell.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "platform/win32/wide.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

using Clock = std::chrono::steady_clock;

// Cuts at the last backslash and leaves it out, so callers add their own: C:\t\a.exe gives C:\t.
std::string ExecutableDirectory() {
  const std::string self = ExecutablePath();
  return self.substr(0, self.find_last_of('\\'));
}

std::string Helper() {
  return ExecutableDirectory() + "\\process_helper.exe";
}

bool Exists(const std::string& path) {
  return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The command line that the helper at path was last started with; "" when it has not run.
std::string RecordedLine(const std::string& helper) {
  // The helper renames its finished record into place, so a .ran file that exists is complete.
  return Exists(helper + ".ran") ? test::ReadFile(helper + ".ran") : std::string();
}

// The same, once the helper has written it (a start that does not wait).
std::string AwaitRecordedLine(const std::string& helper) {
  // After 20 s the answer is "", so a helper that never ran fails the comparison instead of
  // hanging the test.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!Exists(helper + ".ran") && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return RecordedLine(helper);
}

// An id that cannot be opened counts as ended. The zero timeout only asks for the state, so a
// running process gives false at once.
bool HasEnded(uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// A directory with paths full of blanks and traps at the shorter prefixes of its program:
//   My\                        a directory (what "D\My" names)
//   My Games\Stand             a data file (not a program) at the next prefix
//   My Games\Stand In\helper.exe   the program
class ProgramsWithBlanks : public testing::Test {
 protected:
  // CreateDirectoryW makes one level at a time, so My Games comes before Stand In.
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir_ / "My").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir_ / "My Games").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir_ / "My Games\\Stand In").c_str(), nullptr));
    test::WriteFile(dir_ / "My Games\\Stand", "not a program");
    ASSERT_TRUE(CopyFileW(Utf8ToWide(Helper()).c_str(), Utf8ToWide(helper_).c_str(), TRUE));
  }

  // Stays above helper_, whose initializer uses it: members are built in the order of declaration.
  test::TTempDir dir_;
  const std::string helper_ = dir_ / "My Games\\Stand In\\helper.exe";
};

TEST_F(ProgramsWithBlanks, TheLineNamesItsProgramAndIsPassedWhole) {
  const std::string stem = dir_ / "My Games\\Stand In\\helper";
  struct TCase {
    std::string Line;
    uint32_t ExitCode;  // the helper splits the line itself: unquoted, "exit" is not argument 1
  };
  // Unquoted, the blanks in the path split it for the helper. In the second case, with no blank in
  // the temporary directory's own path, argument 1 is Games\Stand and not exit, so the helper ends
  // with 0. Quoted, argument 1 is exit and the number comes back.
  const TCase cases[] = {
      {"\"" + helper_ + "\" exit 7", 7},
      {helper_ + " exit 7", 0},
      {"  " + helper_ + "   exit   7  ", 0},
      {stem + " exit 7", 0},  // the system's default extension
      {"\"" + stem + "\" exit 9", 9},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    // Removes the record of the previous case, so that a line found below comes from this one.
    DeleteFileW(Utf8ToWide(helper_ + ".ran").c_str());
    const TStartedProcess started = StartCommandLine(c.Line, SW_SHOWNORMAL, true);
    ASSERT_TRUE(started.Started);
    EXPECT_EQ(started.ExitCode, c.ExitCode);
    EXPECT_EQ(RecordedLine(helper_), c.Line);
  }
  // The program is found first, so its unquoted blanks do not split it; the rest follows the
  // quoting rules, which make "7 8" one argument without its quotes.
  const std::vector<std::string> args = ProgramArguments(helper_ + " exit \"7 8\"");
  EXPECT_EQ(args, (std::vector<std::string>{helper_, "exit", "7 8"}));
}

TEST_F(ProgramsWithBlanks, AProgramAtAShorterPrefixIsTheOneStarted) {
  // As the system does: the first prefix that names a program file wins, and gets the line.
  const std::string shorter = dir_ / "My Games\\Stand.exe";
  // The prefix that ends at My Games\Stand now finds Stand.exe through the default extension,
  // before Stand In\helper.exe is reached.
  ASSERT_TRUE(CopyFileW(Utf8ToWide(Helper()).c_str(), Utf8ToWide(shorter).c_str(), TRUE));
  const std::string line = helper_ + " exit 3";
  TWin32Shell shell;
  ASSERT_TRUE(shell.WinExec(line, SW_SHOW));
  EXPECT_EQ(AwaitRecordedLine(shorter), line);
  EXPECT_EQ(RecordedLine(helper_), "");
}

TEST_F(ProgramsWithBlanks, ArgumentListsAreQuotedForTheArgumentRules) {
  // The program's path and "a b" get quotes because they hold blanks. The helper reads "a b" as
  // the number 0 and so ends with exit code 0.
  ASSERT_TRUE(StartProgramAndWait({helper_, "exit", "a b", "c"}));
  EXPECT_EQ(RecordedLine(helper_), "\"" + helper_ + "\" exit \"a b\" c");
  // AwaitRecordedLine returns as soon as a record exists, so the one from the first start must go.
  DeleteFileW(Utf8ToWide(helper_ + ".ran").c_str());
  ASSERT_TRUE(StartProgram({helper_, "sleep", "0"}));
  EXPECT_EQ(AwaitRecordedLine(helper_), "\"" + helper_ + "\" sleep 0");
}

TEST_F(ProgramsWithBlanks, NothingStartsWithoutAProgramFile) {
  // The name ends in .exe but the content lacks the MZ signature: a fitting name alone must not be
  // enough.
  test::WriteFile(dir_ / "data.exe", "MX not a program");
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir_ / "folder.exe").c_str(), nullptr));
  const std::string lines[] = {
      "",
      "   ",
      dir_ / "missing.exe",
      "\"" + (dir_ / "missing.exe") + "\" exit 0",
      dir_ / "data.exe",
      dir_ / "folder.exe",
      dir_ / "My",
      dir_ / "My Games\\Stand",
      "\"" + (dir_ / "My Games\\Stand In") + "\"",
      "no-such-program-anywhere exit 0",
  };
  TWin32Shell shell;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ProgramArguments(line).empty());
    EXPECT_FALSE(StartCommandLine(line, SW_SHOW, true).Started);
    EXPECT_FALSE(shell.WinExec(line, SW_SHOW));
  }
  EXPECT_FALSE(StartProgram({dir_ / "missing.exe"}));
  EXPECT_FALSE(StartProgramAndWait({dir_ / "data.exe"}));
  EXPECT_FALSE(StartProgramAndWait({}));
  EXPECT_EQ(RecordedLine(helper_), "") << "no line reached the helper";
}

TEST(StartProcess, ReportsTheExitCode) {
  // 259 is STILL_ACTIVE, the value Windows reports for a running process, and must still count as
  // a real exit code. 3000000000 is above the signed 32-bit limit of 2147483647 and must come back
  // unsigned.
  for (const uint32_t code : {0u, 1u, 42u, 259u, 3000000000u}) {
    SCOPED_TRACE(code);
    const std::string line = "\"" + Helper() + "\" exit " + std::to_string(code);
    const TStartedProcess started = StartProcess(Helper(), line, SW_SHOW, true);
    ASSERT_TRUE(started.Started);
    EXPECT_NE(started.ProcessId, 0u);
    EXPECT_EQ(started.ExitCode, code);
  }
}

TEST(ProgramLookup, BareNamesAreFoundBesideTheRunningProgram) {
  EXPECT_TRUE(Exists(ExecutablePath()));
  // The bare name gets the default extension and comes back as a full path, so the first argument
  // equals Helper().
  EXPECT_EQ(ProgramArguments("process_helper exit 3"),
            (std::vector<std::string>{Helper(), "exit", "3"}));
  EXPECT_EQ(ProgramArguments("process_helper.exe"), (std::vector<std::string>{Helper()}));
  EXPECT_TRUE(StartProgramAndWait({"process_helper", "exit", "0"}));
}

using TWaiter = void (*)(uint32_t);
// Both ways of waiting go through the same tests; the text tells which one failed.
const std::pair<const char*, TWaiter> kWaiters[] = {{"wait", WaitForProcessEnd},
                                                    {"polling", WaitForProcessEndPolling}};

TEST(WaitForProcessEnd, ReturnsWhenTheProcessEndsAndNotBefore) {
  for (const auto& [name, wait] : kWaiters) {
    SCOPED_TRACE(name);
    const TStartedProcess sleeper =
        StartCommandLine("\"" + Helper() + "\" sleep 1500", SW_SHOW, false);
    ASSERT_TRUE(sleeper.Started);
    const auto start = Clock::now();
    wait(sleeper.ProcessId);
    // The sleep may begin before the clock is read, so 1200 ms of the 1500 are enough.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_TRUE(HasEnded(sleeper.ProcessId));
  }
}

TEST(WaitForProcessEnd, ReturnsAtOnceWithoutSuchProcess) {
  const TStartedProcess ended = StartCommandLine("\"" + Helper() + "\" exit 0", SW_SHOW, true);
  ASSERT_TRUE(ended.Started);
  for (const auto& [name, wait] : kWaiters) {
    SCOPED_TRACE(name);
    // Id 0, an id whose process has ended, and one near the top of the range: none may cost a
    // noticeable wait.
    for (const uint32_t pid : {0u, ended.ProcessId, 0xFFFFFFF0u}) {
      const auto start = Clock::now();
      wait(pid);
      EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << pid;
    }
  }
}

TEST(WaitForProcessEnd, AnotherProgramWaitsForAProcessByItsId) {
  // As the self-updater waits for the program that started it.
  test::TTempDir dir;
  const TStartedProcess sleeper =
      StartCommandLine("\"" + Helper() + "\" sleep 1500", SW_SHOW, false);
  ASSERT_TRUE(sleeper.Started);
  const auto start = Clock::now();
  const std::string line = "\"" + Helper() + "\" wait " + std::to_string(sleeper.ProcessId) +
                           " \"" + (dir / "ended") + "\"";
  // Waits for the second helper, which in turn waits for the sleeper, so the time measured covers
  // both.
  ASSERT_TRUE(StartCommandLine(line, SW_SHOW, true).Started);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1200));
  EXPECT_TRUE(HasEnded(sleeper.ProcessId));
  EXPECT_EQ(test::ReadFile(dir / "ended"), "ended");
}

TEST(Win32Shell, OpensWhatTheSystemHasAHandlerFor) {
  test::TTempDir dir;
  // A copy in a fresh directory, because other tests leave a record beside Helper() that
  // AwaitRecordedLine would take for this one.
  const std::string program = dir / "opened.exe";
  ASSERT_TRUE(CopyFileW(Utf8ToWide(Helper()).c_str(), Utf8ToWide(program).c_str(), TRUE));
  TWin32Shell shell;
  ASSERT_TRUE(shell.ShellOpen(program));
  EXPECT_NE(AwaitRecordedLine(program), "");
  EXPECT_FALSE(shell.ShellOpen(""));
  EXPECT_FALSE(shell.ShellOpen(dir / "missing.txt"));
}

TEST(ProgramResource, FindsTheProgramsOwnData) {
  const TResource resource = ProgramResource("ZENTEST");
  ASSERT_FALSE(resource.Empty());
  // The ZENTEST resource must hold the same bytes as this fixture, so the two have to change
  // together.
  const std::string expected =
      test::ReadFile(test::SourceDir() / "tests/data/pe/ver-1.0.0.9-x86.dll");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource.Data), resource.Size), expected);
  EXPECT_EQ(ProgramResource("zentest").Size, expected.size()) << "names are case-blind";
  EXPECT_TRUE(ProgramResource("UPD").Empty());
  EXPECT_TRUE(ProgramResource("").Empty());
}

}  // namespace
}  // namespace zen
