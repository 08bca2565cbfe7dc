// Command lines split by our rules (formats/cmdline) and by the system's own libraries, side by
// side: cmdline_probe.exe (built beside this program) is started with each line and records
// what the C run-time's argv (ANSI and wide), CommandLineToArgvW and OwnArguments made of it.
//
// Our rules are those of the run-time the self-updater's command line is written for; the C
// run-time of today's programs reads the same lines differently in a few places, each one named
// in the table below with its reason. MainArguments (what netupdate.exe reads) is the wide
// run-time's answer.
#include "formats/cmdline.h"
#include "platform/process.h"
#include "platform/win32/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

using TArgs = std::vector<std::string>;

std::string ExecutableDirectory() {
  const std::string self = ExecutablePath();
  return self.substr(0, self.find_last_of('\\'));
}

std::string Probe() {
  return ExecutableDirectory() + "\\cmdline_probe.exe";
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// What a probe recorded: its items by name ("path", "line", "main", "wide", "shell", "ours").
using TRecord = std::map<std::string, TArgs>;

TRecord ReadRecord(const std::string& probe) {
  TRecord record;
  std::istringstream in(test::ReadFile(probe + ".argv"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, word;
    words >> name;
    TArgs& values = record[name];
    while (words >> word) values.push_back(Unhex(word));
  }
  return record;
}

// Starts the probe at probe with the whole command line and returns its record.
TRecord RunProbe(const std::string& probe, const std::string& line) {
  DeleteFileW(Utf8ToWide(probe + ".argv").c_str());
  const TStartedProcess started = StartProcess(probe, line, SW_HIDE, true);
  EXPECT_TRUE(started.Started) << line;
  return started.Started ? ReadRecord(probe) : TRecord{};
}

struct TSplitCase {
  std::string Line;
  TArgs Ours;
  // The C run-time's argv where it differs from ours: every answer that a run-time gives (the
  // comment names the run-time, Wine's msvcrt among them); empty when it is ours.
  std::vector<TArgs> Runtime;
  // CommandLineToArgvW's answer where it differs from the run-time's.
  std::optional<TArgs> Shell;
};

const std::string kLong(5000, 'x');

// Lines and what each side makes of them. Our differences from the run-time are deliberate:
// our lines are written for the self-updater's run-time rules (no escape character, "" is no
// argument, every control character separates), which the handoff's quoting relies on.
const TSplitCase kSplitCases[] = {
    {"probe a b", {"probe", "a", "b"}, {}, {}},
    {"  probe \t a\tb \t ", {"probe", "a", "b"}, {}, {}},
    {"probe \"a b\" c", {"probe", "a b", "c"}, {}, {}},
    {"probe a\"b c\"d \"e\"f", {"probe", "ab cd", "ef"}, {}, {}},
    {"probe \"a b", {"probe", "a b"}, {}, {}},
    {"\"C:\\My Games\\probe\" x", {"C:\\My Games\\probe", "x"}, {}, {}},
    // CommandLineToArgvW ends an unquoted argument 0 at the first blank, quotes and all.
    {"pro\"be x\"y z", {"probe xy", "z"}, {}, TArgs{"pro\"be", "xy z"}},
    // Argument 0 has no escape character in Windows' run-time; Wine's msvcrt reads \" there
    // as in any other argument (a Wine quirk).
    {"pro\\\"be\" x",
     {"pro\\be", "x"},
     {{"pro\\be", "x"}, {"pro\"be x"}},
     TArgs{"pro\\\"be\"", "x"}},
    {"probe C:\\dir\\ C:\\a\\\\b \\\\srv\\share\\",
     {"probe", "C:\\dir\\", "C:\\a\\\\b", "\\\\srv\\share\\"},
     {},
     {}},
    {"probe Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \"\xC3\xB1 x\"",
     {"probe", "Zo\xC3\xAB", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xC3\xB1 x"},
     {},
     {}},
    {"probe " + kLong + " \"" + kLong + "\"", {"probe", kLong, kLong}, {}, {}},
    // "" is skipped where an argument would begin, and so is a lone quote at the end. Windows'
    // run-time gives an empty argument for each; Wine's msvcrt and CommandLineToArgvW skip
    // them as we do (a Wine quirk).
    {"probe \"\" x \"\"", {"probe", "x"}, {{"probe", "", "x", ""}, {"probe", "x"}}, {}},
    {"probe a \"", {"probe", "a"}, {{"probe", "a", ""}, {"probe", "a"}}, {}},
    // A backslash is an ordinary character; the run-time's backslashes before a quote escape it.
    {"probe a\\\"b c\"", {"probe", "a\\b c"}, {{"probe", "a\"b", "c"}}, {}},
    {"probe \"a\\\\\" b", {"probe", "a\\\\", "b"}, {{"probe", "a\\", "b"}}, {}},
    {"probe a\\\\\\\"b", {"probe", "a\\\\\\b"}, {{"probe", "a\\\"b"}}, {}},
    // The trap of a quoted directory: the run-time reads \" as a quote and joins the rest.
    {"probe \"C:\\my dir\\\" x", {"probe", "C:\\my dir\\", "x"}, {{"probe", "C:\\my dir\" x"}}, {}},
    // Two quotes inside a quoted section close and reopen it; the run-times keep one quote and
    // differ among themselves on what follows: msvcrt.dll, like CommandLineToArgvW, ends the
    // section; later run-times (and Wine's msvcrt) keep it open.
    {"probe \"a\"\"b\" c",
     {"probe", "ab", "c"},
     {{"probe", "a\"b c"}, {"probe", "a\"b", "c"}},
     TArgs{"probe", "a\"b c"}},
    // Every control character separates; the run-time separates at space and tab only.
    {"probe a\x01"
     "b\x1f"
     "c\nd",
     {"probe", "a", "b", "c", "d"},
     {{"probe",
       "a\x01"
       "b\x1f"
       "c\nd"}},
     {}},
};

std::string Shown(const std::string& line) {
  return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

TEST(CommandLineSplitting, OursAgainstTheCRunTime) {
  for (const TSplitCase& c : kSplitCases) {
    SCOPED_TRACE(Shown(c.Line));
    EXPECT_EQ(SplitCommandLine(c.Line), c.Ours);
    const TRecord record = RunProbe(Probe(), c.Line);
    ASSERT_EQ(record.at("line"), TArgs{c.Line});
    EXPECT_EQ(record.at("ours"), c.Ours) << "OwnArguments reads the whole line";
    const std::vector<TArgs> runtime = c.Runtime.empty() ? std::vector<TArgs>{c.Ours} : c.Runtime;
    EXPECT_NE(std::find(runtime.begin(), runtime.end(), record.at("wide")), runtime.end())
        << "the C run-time's wide argv: " << testing::PrintToString(record.at("wide"));
    EXPECT_EQ(record.at("shell"), c.Shell.value_or(record.at("wide"))) << "CommandLineToArgvW";
  }
}

// main's argv comes through the ANSI code page, where what it cannot hold becomes '?' (no
// single code page holds both of "\xC5\xBE\xE6\x9D\xB1"). The wide argv (MainArguments, what
// netupdate.exe reads) and OwnArguments keep it.
TEST(CommandLineSplitting, OnlyTheWideArgumentsKeepTextOutsideTheAnsiCodePage) {
  const std::string word = "\xC5\xBE\xE6\x9D\xB1";
  const TRecord record = RunProbe(Probe(), "probe \"" + word + " x\" a");
  EXPECT_EQ(record.at("wide"), (TArgs{"probe", word + " x", "a"}));
  EXPECT_EQ(record.at("ours"), record.at("wide"));
  ASSERT_EQ(record.at("main").size(), 3u);
  EXPECT_NE(record.at("main")[1], word + " x");
  const TRecord ascii = RunProbe(Probe(), "probe \"a b\" c\\\"d");
  EXPECT_EQ(ascii.at("main"), ascii.at("wide"));
}

// Starts a command line with CreateProcessW and no program name, so that the system finds the
// program itself; true when it started and ended.
bool StartBySystem(const std::string& line) {
  std::wstring buffer = Utf8ToWide(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hProcess);
  return true;
}

bool SamePath(const std::string& a, const std::string& b) {
  return _wcsicmp(Utf8ToWide(a).c_str(), Utf8ToWide(b).c_str()) == 0;
}

// The program that ProgramArguments finds for a line is the one the system starts for it:
//   One Two\probe.exe                 behind a directory whose name has a blank;
//   Three.exe, Three Four\probe.exe   a program at the shorter prefix wins;
//   cmdline_probe                     a bare name, found in the starting program's directory.
TEST(CommandLineResolution, TheSystemStartsTheProgramWeFind) {
  test::TTempDir dir;
  for (const char* sub : {"One Two", "Three Four"}) {
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(dir / sub).c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(Utf8ToWide(Probe()).c_str(),
                          Utf8ToWide(dir / (std::string(sub) + "\\probe.exe")).c_str(), TRUE));
  }
  ASSERT_TRUE(CopyFileW(Utf8ToWide(Probe()).c_str(), Utf8ToWide(dir / "Three.exe").c_str(), TRUE));
  const std::string lines[] = {
      dir / "One Two\\probe x",
      dir / "One Two\\probe.exe  \"x y\"",
      "\"" + (dir / "Three Four\\probe") + "\" x",
      dir / "Three Four\\probe x",
      "cmdline_probe x",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::vector<std::string> ours = ProgramArguments(line);
    ASSERT_FALSE(ours.empty());
    DeleteFileW(Utf8ToWide(ours[0] + ".argv").c_str());
    ASSERT_TRUE(StartBySystem(line));
    const TRecord record = ReadRecord(ours[0]);
    ASSERT_EQ(record.count("path"), 1u);
    EXPECT_TRUE(SamePath(record.at("path").at(0), ours[0]))
        << record.at("path").at(0) << " against " << ours[0];
    // The arguments after the program arrive as the line has them. (The line itself may not:
    // Wine puts quotes around a program name with blanks that it found in an unquoted line, a
    // Wine quirk; Windows passes the line unchanged.)
    const TArgs& wide = record.at("wide");
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(TArgs(wide.begin() + 1, wide.end()), TArgs(ours.begin() + 1, ours.end()));
  }
}

}  // namespace
}  // namespace zen
