// `netupdate run` as a program: real servers on loopback, real programs started by the control
// file (small recorder scripts), and the event lines on standard output checked in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/connectivity.h"
#include "platform/posix/connectivity.h"
#include "tests/servers/test_servers.h"
#include "tests/support/blackbox.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

// A private world for one program run: its own store, temporary directory, installation
// (the current directory) and a bin directory in front of PATH with the recorder programs.
struct TCliWorld {
  TTempDir Dir;
  std::string Srv = Dir / "srv", App = Dir / "app", Tmp = Dir / "tmp", Bin = Dir / "bin";
  std::string Out = Dir / "out";

  TCliWorld() {
    for (const auto& d : {Srv, App, Tmp, Bin, Out}) fs::create_directories(d);
    // Records its arguments, one a line, into out/<name of the program>.
    Script(Bin + "/record", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + Out +
                                "/$(basename \"$0\").tmp\"\nmv \"" + Out +
                                "/$(basename \"$0\").tmp\" \"" + Out + "/$(basename \"$0\")\"\n");
    // The address opener, so that no browser is ever started.
    fs::copy_file(Bin + "/record", Bin + "/xdg-open");
  }

  static void Script(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    ::chmod(path.c_str(), 0755);
  }

  std::string Publish(const std::string& name, const std::string& contents) {
    const std::string path = Srv + "/" + name;
    WriteFile(path, contents);
    return path;
  }

  TRunResult Run(std::vector<std::string> args, const std::string& input = {},
                 const std::string& locale = "C") {
    args.insert(args.begin(), "run");
    const char* path = std::getenv("PATH");
    return Netupdate().Run(args, input,
                           {{"PATH", Bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                            {"XDG_CONFIG_HOME", Dir / "config"},
                            {"TMPDIR", Tmp},
                            {"LC_ALL", locale}},
                           App);
  }

  // A path as the program under test takes it, on its command line or in a control file.
  static std::string Arg(const std::string& path) { return Netupdate().Arg(path); }

  // What a recorder program received, once it has run (the run does not wait for it).
  std::vector<std::string> Recorded(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(Out + "/" + name) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(Out + "/" + name)) return {"<never started>"};
    return Lines(ReadFile(Out + "/" + name));
  }
};

// Why a test whose control file starts programs runs only against the Linux program.
const std::string kRecorders =
    "the started programs and the address opener (xdg-open) are shell scripts on the Unix PATH";

// The program asks the system whether a network connection is open before an HTTP or FTP run
// (with --connect none it ends quietly otherwise); a machine without one cannot run those.
#define SKIP_WITHOUT_CONNECTION()                                                        \
  do {                                                                                   \
    if (!TLinuxConnectivity().IsConnected())                                             \
      GTEST_SKIP() << "this machine reports no network connection (no route beyond lo)"; \
  } while (false)

TEST(NetupdateRun, HttpRunPrintsEveryEventInOrder) {
  ZEN_LINUX_ONLY(kRecorders + "; the temporary files lie in the uid-named directory in TMPDIR");
  SKIP_WITHOUT_CONNECTION();
  TCliWorld w;
  THttpTestServer server({w.Srv});
  w.Publish("data.bin", std::string(5000, 'x'));
  fs::copy_file(w.Bin + "/record", w.Bin + "/before");
  fs::copy_file(w.Bin + "/record", w.Bin + "/after");
  const std::string page = server.Url("/page.html");
  const std::string data = server.Url("/data.bin");
  w.Publish("update.ini", "[action]\nmsg=Hello player\nhtmldlg=" + page +
                              "\nrunbefore=before one\nquery=Update now?\nshowURL=" + page +
                              "\nrunafter=after two\n[files]\ncount=1\n[file1]\nurl=" + data +
                              "\ntargetdir={APP}\\game\n");
  const TRunResult r = w.Run({"--type", "http", "--url", server.Url("/update.ini"), "--prompt",
                              "all", "--answers", "ok,yes,yes,yes", "--progress"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // File names in progress lines are in the system's form.
  const std::string gameDir = w.App + "/game/";
  const std::vector<std::string> expected = {
      "status 3 0 Checking for Internet connection",
      "status 3 0 Found open Internet connection",
      "status 3 0 Download : " + server.Url("/update.ini"),
      "status 3 0 Update control file found",
      "status 5 0 New version found : ",
      "status 3 0 Found message instruction in control file",
      "box information ok ok Hello player",
      "status 7 0 Found HTML dialog instruction in control file",
      "html " + page,
      "exec before one",
      "status 3 0 Found query instruction in control file",
      "box information yes-no yes Update now?",
      "box information yes-no yes Would you like to go to the webpage?",
      "status 3 0 Found URL show instruction in control file",
      "open " + page,
      "status 3 0 Found file update instruction in control file",
      "status 3 0 Download update for " + data,
      "box confirmation yes-no yes Download update file : data.bin",
      "status 3 0 Download : " + data,
      "exec after two",
      "status 3 0 Finished processing update control file",
      "status 3 0 Closed Internet connection",
  };
  // Progress lines: compared apart, since a transfer may deliver its blocks in smaller pieces.
  std::vector<std::string> lines, progress;
  for (const auto& line : Lines(r.Out))
    (line.rfind("progress ", 0) == 0 ? progress : lines).push_back(line);
  EXPECT_EQ(lines, expected) << r.Out;
  const std::string controlSize = std::to_string(fs::file_size(w.Srv + "/update.ini"));
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front().substr(0, 9), "progress ");
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      "progress " + controlSize + " " + controlSize + " " + PrivateTempDir(w.Tmp) +
                          "/update.ini"),
            progress.end());
  EXPECT_EQ(progress.back(), "progress 5000 5000 " + gameDir + "data.bin");
  // Every line is in the order of the events: progress lines of the control file come before
  // "Update control file found", those of the data file after "Download : " + data.
  const std::string out = r.Out;
  EXPECT_LT(out.find(PrivateTempDir(w.Tmp) + "/update.ini"), out.find("Update control file found"));
  EXPECT_GT(out.find("data.bin\n", out.find("status 3 0 Download : " + data)),
            out.find("status 3 0 Download : " + data));
  EXPECT_EQ(fs::file_size(w.App + "/game/data.bin"), 5000u);
  EXPECT_EQ(w.Recorded("before"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(w.Recorded("after"), (std::vector<std::string>{"two"}));
  EXPECT_EQ(w.Recorded("xdg-open"), (std::vector<std::string>{page}));
}

// The status lines of a silent HTTP run of a control file that names one file to download:
// the same whether or not its transfer broke and was taken up.
std::vector<std::string> OneFileRunLines(const std::string& control, const std::string& data) {
  return {
      "status 3 0 Checking for Internet connection",
      "status 3 0 Found open Internet connection",
      "status 3 0 Download : " + control,
      "status 3 0 Update control file found",
      "status 5 0 New version found : ",
      "status 3 0 Found file update instruction in control file",
      "status 3 0 Download update for " + data,
      "status 3 0 Download : " + data,
      "status 3 0 Finished processing update control file",
      "status 3 0 Closed Internet connection",
  };
}

// A run killed in the middle of a download leaves what arrived as the target's part; the next
// run of the same control file asks the server for the rest only, checks the whole file, and
// prints the same lines as a run that never broke.
TEST(NetupdateRun, ARunKilledMidTransferIsTakenUpByTheNext) {
  ZEN_LINUX_ONLY("the run is killed with SIGKILL and its part looked at in the Unix form");
  SKIP_WITHOUT_CONNECTION();
  TCliWorld w;
  THttpTestServer server({w.Srv});
  const std::size_t size = 4 * 1024 * 1024;
  w.Publish("data.bin", PatternBody(size));
  w.Publish("data.bin.opts", "slow=65536:40");  // about 2.5 s for the whole file
  const TRunResult sum = RunProgram({"sha256sum", w.Srv + "/data.bin"});
  ASSERT_EQ(sum.ExitCode, 0);
  const std::string sha = sum.Out.substr(0, 64);
  const std::string data = server.Url("/data.bin");
  const std::string game = w.App + "/game";
  w.Publish("update.ini", "[files]\ncount=1\n[file1]\nurl=" + data + "\ntargetdir=" + w.Arg(game) +
                              "\nsha256=" + sha + "\n");
  const std::vector<std::string> args = {
      "--type", "http", "--url", server.Url("/update.ini"), "--prompt", "silent", "--progress"};
  const char* path = std::getenv("PATH");
  const std::map<std::string, std::string> env = {
      {"PATH", w.Bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
      {"XDG_CONFIG_HOME", w.Dir / "config"},
      {"TMPDIR", w.Tmp},
      {"LC_ALL", "C"}};
  {
    std::vector<std::string> argv = {"run"};
    argv.insert(argv.end(), args.begin(), args.end());
    TChild child(Netupdate().Argv(argv), Netupdate().Env(env));
    const std::string wanted = " " + std::to_string(size) + " " + game + "/data.bin";
    for (;;) {
      bool ok = false;
      const std::string line = child.ReadLine(ok, 20000);
      ASSERT_TRUE(ok) << "the run ended before a megabyte of the file had arrived";
      if (line.rfind("progress ", 0) == 0 && line.ends_with(wanted) &&
          std::stoull(line.substr(9)) >= 1024 * 1024) {
        break;
      }
    }
    ::kill(child.Pid(), SIGKILL);
    child.Wait();
  }
  const std::string part = game + "/.data.bin.resume-part";
  ASSERT_TRUE(fs::exists(part));
  const auto held = fs::file_size(part);
  EXPECT_GE(held, 512u * 1024u);  // less what the engine had gathered for its next write
  EXPECT_LT(held, size);
  EXPECT_FALSE(fs::exists(game + "/data.bin"));

  fs::remove(w.Srv + "/data.bin.opts");
  const TRunResult r = w.Run(args);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<std::string> lines, progress;
  for (const auto& line : Lines(r.Out))
    (line.rfind("progress ", 0) == 0 ? progress : lines).push_back(line);
  EXPECT_EQ(lines, OneFileRunLines(server.Url("/update.ini"), data)) << r.Out;
  const auto first = std::find_if(progress.begin(), progress.end(), [&](const std::string& line) {
    return line.ends_with("/data.bin");
  });
  ASSERT_NE(first, progress.end());
  EXPECT_GT(std::stoull(first->substr(9)), held);  // the held bytes count, the first block on top
  EXPECT_NE(server.Requests().find("Range: bytes=" + std::to_string(held) + "-\n"),
            std::string::npos);
  const TRunResult after = RunProgram({"sha256sum", game + "/data.bin"});
  EXPECT_EQ(after.Out.substr(0, 64), sha);
  EXPECT_EQ(fs::file_size(game + "/data.bin"), size);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(game + "/.data.bin.resume-info"));
}

// A server that cuts every response short: the run takes the file up where each piece ended
// (after its waits of 1 and 2 s), checks the whole file, and prints the lines of a run that never
// broke. Nothing of the broken transfers is left beside the file.
TEST(NetupdateRun, ATransferCutTwiceIsTakenUpWithinTheRun) {
  SKIP_WITHOUT_CONNECTION();
  TCliWorld w;
  THttpTestServer server({w.Srv});
  const std::size_t piece = 100000;
  w.Publish("data.bin", PatternBody(3 * piece - 10));
  w.Publish("data.bin.opts", "cut=" + std::to_string(piece));
  const std::string sha = RunProgram({"sha256sum", w.Srv + "/data.bin"}).Out.substr(0, 64);
  const std::string data = server.Url("/data.bin");
  const std::string game = w.App + "/game";
  w.Publish("cut.ini", "[files]\ncount=1\n[file1]\nurl=" + data + "\ntargetdir=" + w.Arg(game) +
                           "\nsha256=" + sha + "\n");
  const TRunResult r =
      w.Run({"--type", "http", "--url", server.Url("/cut.ini"), "--prompt", "silent"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out), OneFileRunLines(server.Url("/cut.ini"), data)) << r.Out;
  const std::string requests = server.Requests();
  for (const std::size_t from : {piece, 2 * piece}) {
    EXPECT_NE(requests.find("Range: bytes=" + std::to_string(from) + "-"), std::string::npos)
        << requests;
  }
  EXPECT_EQ(RunProgram({"sha256sum", game + "/data.bin"}).Out.substr(0, 64), sha);
  EXPECT_EQ(DirectoryNames(game), (std::vector<std::string>{"data.bin"}));
}

TEST(NetupdateRun, CommandLinesAreSplitByTheArgumentRulesAndNeverReachAShell) {
  ZEN_LINUX_ONLY(kRecorders);
  TCliWorld w;
  fs::create_directories(w.Bin + "/my tools");
  fs::copy_file(w.Bin + "/record", w.Bin + "/my tools/rec");
  const std::string marker = w.Dir / "pwned";
  w.Publish("update.ini", "[action]\nrunafter=\"" + w.Bin + "/my tools/rec\" \"a b\" ;touch " +
                              marker + " $(touch " + marker + "2) `touch " + marker +
                              "3` | x > y\n");
  const TRunResult r = w.Run({"--type", "file", "--url", w.Arg(w.Srv + "/update.ini")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(w.Recorded("rec"),
            (std::vector<std::string>{"a b", ";touch", marker, "$(touch", marker + "2)", "`touch",
                                      marker + "3`", "|", "x", ">", "y"}));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(marker + "2"));
  EXPECT_FALSE(fs::exists(marker + "3"));
  EXPECT_FALSE(fs::exists(w.App + "/y"));
}

// A started program gets the paths that prefixes gave in the system's form; backslashes that
// the control file wrote elsewhere reach it as written.
TEST(NetupdateRun, StartedProgramsGetPrefixPathsInTheSystemsForm) {
  ZEN_LINUX_ONLY(kRecorders + "; the system's form of a path is the Unix form");
  TCliWorld w;
  fs::create_directories(w.App + "/tools");
  fs::copy_file(w.Bin + "/record", w.App + "/tools/rec");
  w.Publish("update.ini",
            "[action]\nrunafter={APP}\\tools\\rec {APP}\\data\\x.pak --sep=\\\\ "
            "\"{APP}\\my dir\" a\\b --to={TMP}\\log\n");
  const TRunResult r = w.Run({"--type", "file", "--url", w.Arg(w.Srv + "/update.ini")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(w.Recorded("rec"),
            (std::vector<std::string>{w.App + "/data/x.pak", "--sep=\\\\", w.App + "/my dir",
                                      "a\\b", "--to=" + PrivateTempDir(w.Tmp) + "/log"}));
}

// Arguments outside the ANSI code page reach the program whole (on Windows the program reads
// its wide command line): a control file in a folder with such a name is found and read. In a
// UTF-8 locale, in which Wine reads the command line it is given.
TEST(NetupdateRun, AFileRunFromAFolderWithANonAsciiName) {
  TCliWorld w;
  const std::string folder = w.Dir / "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC";
  fs::create_directories(folder);
  w.Publish("data.bin", "from afar");
  WriteFile(folder + "/update.ini", "[action]\nmsg=hello\n[files]\ncount=1\n[file1]\nurl=" +
                                        w.Arg(w.Srv + "/data.bin") + "\ntargetdir={APP}\n");
  const TRunResult r = w.Run({"--type", "file", "--url", w.Arg(folder + "/update.ini"), "--prompt",
                              "silent", "--answers", "ok", "--no-status-handler"},
                             {}, "C.UTF-8");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{"box information ok ok hello"}));
  EXPECT_EQ(ReadFile(w.App + "/data.bin"), "from afar");
}

TEST(NetupdateRun, ExitStatusAndMessages) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Exit;
    const char* Err;  // part of standard error
  };
  TCliWorld w;
  w.Publish("good.ini", "[action]\nmsg=hi\n");
  w.Publish("badcount.ini", "[files]\ncount=ten\n");
  w.Publish("secret", "pw\n");
  const std::string good = w.Arg(w.Srv + "/good.ini"), bad = w.Arg(w.Srv + "/badcount.ini");
  const std::vector<TCase> cases = {
      {"a run that returns", {"--type", "file", "--url", good}, 0, ""},
      {"a run that finds nothing", {"--type", "file", "--url", w.Arg(w.Srv + "/none.ini")}, 0, ""},
      {"an error leaves the run",
       {"--type", "file", "--url", bad},
       1,
       "'ten' is not a valid integer"},
      {"unknown option", {"--frobnicate"}, 2, "unknown option"},
      {"password on the command line", {"--password", "pw"}, 2, "--password-file"},
      {"password file missing", {"--password-file", w.Arg(w.Dir / "nope")}, 2, "cannot read"},
      {"bad type", {"--type", "gopher"}, 2, "--type"},
      {"bad port", {"--port", "21a"}, 2, "--port"},
      {"bad answer", {"--answers", "yes,maybe"}, 2, "maybe"},
      {"missing value", {"--url"}, 2, "needs a value"},
      {"values given after '='", {"--type=file", "--url=" + good, "--prompt=all"}, 0, ""},
      {"a bad value after '='", {"--type=gopher"}, 2, "--type: 'gopher'"},
      {"a flag given a value", {"--passive=yes"}, 2, "--passive takes no value"},
      {"proxy password on the command line", {"--proxy-password=pw"}, 2, "--proxy-password-file"},
      {"a single dash is no option", {"-type=file"}, 2, "unknown option '-type=file'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRunResult r = w.Run(c.Args);
    EXPECT_EQ(r.ExitCode, c.Exit) << r.Out << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
  // The events before the error are all there.
  const TRunResult r = w.Run({"--type", "file", "--url", bad});
  EXPECT_EQ(Lines(r.Out).back(), "status 3 0 Found file update instruction in control file");
}

TEST(NetupdateRun, BoxesWithoutAnswersAndWithoutATerminalAnswerCancel) {
  TCliWorld w;
  w.Publish("update.ini", "[action]\nquery=Go?\nshowURL=http://127.0.0.1/x\n");
  const TRunResult r =
      w.Run({"--type", "file", "--url", w.Arg(w.Srv + "/update.ini"), "--no-status-handler"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out),
            (std::vector<std::string>{
                "box information yes-no cancel Go?",
                "box information yes-no cancel Would you like to go to the webpage?"}));
}

TEST(NetupdateRun, TheRestartIsAskedOrDecidedByTheOption) {
  TCliWorld w;
  w.Publish("update.ini", "[application]\nappupdate=1\nappname={APP}\\game\nappcomps=x.ex_\n");
  const std::string url = w.Arg(w.Srv + "/update.ini");
  const TRunResult asked = w.Run({"--type", "file", "--url", url, "--answers", "no"});
  ASSERT_EQ(asked.ExitCode, 0) << asked.Err;
  EXPECT_EQ(Lines(asked.Out).back(),
            "box confirmation yes-no no Shutting down application to update executable files ?");
  const TRunResult denied = w.Run({"--type", "file", "--url", url, "--on-restart", "deny"});
  ASSERT_EQ(denied.ExitCode, 0) << denied.Err;
  EXPECT_EQ(Lines(denied.Out).back(), "status 3 0 Finished processing update control file");
}

TEST(NetupdateRun, AnAllowedRestartHandsOverToTheSelfUpdater) {
  ZEN_LINUX_ONLY(kRecorders + "; the self-updater lies in the uid-named directory in TMPDIR");
  TCliWorld w;
  fs::copy_file(w.Bin + "/record", w.Bin + "/game");
  w.Publish("update.ini", "[application]\nappupdate=1\nappname=\"" + w.Bin +
                              "/game\" --restarted\nappcomps=" + w.App + "/none.ex_\n");
  const TRunResult r = w.Run({"--type", "file", "--url", w.Arg(w.Srv + "/update.ini"),
                              "--on-restart", "allow", "--no-status-handler"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 1u) << r.Out;
  EXPECT_EQ(lines[0].rfind("exec \"" + PrivateTempDir(w.Tmp) + "\\upd.exe\" ", 0), 0u) << lines[0];
  // The self-updater waits for this run's process to end, then starts the application again.
  EXPECT_EQ(w.Recorded("game"), (std::vector<std::string>{"--restarted"}));
}

TEST(NetupdateRun, RedirectionAndDateAreRememberedBetweenRuns) {
  TCliWorld w;
  w.Publish("first.ini", "[update]\ndate=01/02/2003\n[action]\nupdateURL=" +
                             w.Arg(w.Srv + "/second.ini") + "\n");
  w.Publish("second.ini", "[update]\ndate=01/02/2003\n[action]\nmsg=never\n");
  const std::vector<std::string> store = {"--save", "--store-key", "software\\Zentrel",
                                          "--store-section", "LastUpdate"};
  auto args = [&](std::vector<std::string> a) {
    a.insert(a.end(), store.begin(), store.end());
    return a;
  };
  const TRunResult first = w.Run(args({"--type", "file", "--url", w.Arg(w.Srv + "/first.ini")}));
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_NE(first.Out.find("status 5 0 New version found : 01/02/2003"), std::string::npos);
  const TRunResult second = w.Run(args({"--type", "file", "--url", w.Arg(w.Srv + "/first.ini")}));
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_EQ(Lines(second.Out),
            (std::vector<std::string>{
                "status 3 0 Download : " + w.Srv + "/second.ini",
                "status 3 0 Update control file found", "status 3 0 Date based update found",
                "status 4 0 No new version found", "status 3 0 Closed Internet connection"}));
}

// With a key the control file must be signed by it; the refusal ends the run with nothing done.
TEST(NetupdateRun, ASignedControlFileRunsAndAnUnsignedOneIsRefused) {
  TCliWorld w;
  const TMinisignTool key(w.Dir.Path());
  const std::string control = w.Publish("update.ini", "[action]\nmsg=hello\n");
  const std::vector<std::string> args = {
      "--type",       "file",          "--url",     w.Arg(control),
      "--public-key", key.PublicKey(), "--answers", "ok"};
  TRunResult r = w.Run(args);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out),
            (std::vector<std::string>{"status 3 0 Download : " + control,
                                      "status 3 0 Download : " + control + ".minisig",
                                      "status 2 0 Update control file signature not valid",
                                      "status 3 0 Closed Internet connection"}));

  key.Sign(control);
  r = w.Run(args);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("status 3 0 Update control file found"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("box information ok ok hello"), std::string::npos) << r.Out;
}

// The proxy demands the login; the server behind it never sees it.
TEST(NetupdateRun, ProxySettingsWithThePasswordFromAFile) {
  SKIP_WITHOUT_CONNECTION();
  TCliWorld w;
  THttpTestServer server({w.Srv});
  TProxyTestServer proxy({.User = "agent", .Password = "pr0xyPW"});
  w.Publish("update.ini", "[action]\nmsg=via proxy\n");
  w.Publish("proxy-secret", "pr0xyPW\n");
  const TRunResult r = w.Run({"--type", "http", "--url", server.Url("/update.ini"), "--proxy",
                              proxy.Address(), "--proxy-user", "agent", "--proxy-password-file",
                              w.Arg(w.Srv + "/proxy-secret"), "--answers", "ok"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("box information ok ok via proxy"), std::string::npos) << r.Out;
  EXPECT_NE(proxy.Log().find("/update.ini"), std::string::npos) << proxy.Log();
  EXPECT_EQ(r.Out.find("pr0xyPW"), std::string::npos);
  EXPECT_EQ(r.Err.find("pr0xyPW"), std::string::npos);
  const std::string requests = server.Requests();
  EXPECT_NE(requests.find("GET /update.ini "), std::string::npos) << requests;
  EXPECT_EQ(requests.find("Authorization"), std::string::npos) << requests;
  EXPECT_EQ(requests.find("pr0xyPW"), std::string::npos) << requests;
}

// A password written in an address is masked in every line that shows the address; the page
// viewer, the started program and the address opener get the real address.
TEST(NetupdateRun, PasswordsInAddressesAreMaskedInEveryLine) {
  ZEN_LINUX_ONLY(kRecorders);
  TCliWorld w;
  fs::copy_file(w.Bin + "/record", w.Bin + "/after");
  const std::string secret = "http://ann:s3cret@127.0.0.1:1/";
  const std::string shown = "http://ann:***@127.0.0.1:1/";
  w.Publish("update.ini", "[action]\nhtmldlg=" + secret + "news.html\nshowURL=" + secret +
                              "page.html\naskURL=0\nrunafter=after " + secret +
                              "x FTP://bob:pw2@h/y\n[files]\ncount=1\n[file1]\nurl=" + secret +
                              "data.bin\ntargetdir={APP}\n");
  const TRunResult r =
      w.Run({"--type", "file", "--url", w.Arg(w.Srv + "/update.ini"), "--prompt", "silent"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  for (const std::string& line : {"html " + shown + "news.html", "open " + shown + "page.html",
                                  "exec after " + shown + "x FTP://bob:***@h/y",
                                  "status 3 0 Download update for " + shown + "data.bin",
                                  "status 2 0 Cannot download update file " + shown + "data.bin"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.Out;
  }
  EXPECT_EQ(r.Out.find("s3cret"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("pw2"), std::string::npos) << r.Out;
  EXPECT_EQ(w.Recorded("after"), (std::vector<std::string>{secret + "x", "FTP://bob:pw2@h/y"}));
  EXPECT_EQ(w.Recorded("xdg-open"), (std::vector<std::string>{secret + "page.html"}));
}

TEST(NetupdateRun, FtpRunWithANamedLogin) {
  SKIP_WITHOUT_CONNECTION();
  TCliWorld w;
  fs::create_directories(w.Srv + "/pub");
  w.Publish("pub/update.ini", "[files]\ncount=1\n[file1]\nurl=data.bin\ntargetdir={APP}\n");
  w.Publish("pub/data.bin", "ftp data");
  w.Publish("secret", "s3cret\n");
  TFtpTestServer server({w.Srv, {{"player", "s3cret"}}});
  const TRunResult r =
      w.Run({"--type", "ftp", "--host", "127.0.0.1", "--port", std::to_string(server.Port()),
             "--user", "player", "--password-file", w.Arg(w.Srv + "/secret"), "--ftp-dir", "pub",
             "--passive", "--url", "update.ini", "--prompt", "silent"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("status 3 3 Connect to 127.0.0.1\n"), std::string::npos) << r.Out;
  EXPECT_EQ(ReadFile(w.App + "/data.bin"), "ftp data");
  EXPECT_EQ(r.Out.find("s3cret"), std::string::npos);
}

// The checksums as the program takes them over HTTP and FTP: a file that matches replaces the
// earlier one; one with another digest, or longer or shorter than its size, leaves the earlier
// file whole and nothing beside it. Digests come from sha256sum.
TEST(NetupdateRun, ChecksumsGuardEveryDownload) {
  SKIP_WITHOUT_CONNECTION();
  TCliWorld w;
  const std::string body = RandomBytes(100000, 3);
  const std::string names[] = {"right.bin", "wrong.bin", "longer.bin", "shorter.bin"};
  for (const std::string& name : names) w.Publish(name, body);
  const TRunResult sum = RunProgram({"sha256sum", w.Srv + "/right.bin"});
  ASSERT_EQ(sum.ExitCode, 0);
  const std::string digest = sum.Out.substr(0, 64);
  const std::string size = std::to_string(body.size());
  const std::string checks[] = {
      "sha256=" + digest + "\nsize=" + size,
      "sha256=" + std::string(63, 'f') + "e\nsize=" + size,
      "sha256=" + digest + "\nsize=" + std::to_string(body.size() - 1),
      "sha256=" + digest + "\nsize=" + std::to_string(body.size() + 1),
  };
  THttpTestServer http({w.Srv});
  TFtpTestServer ftp({w.Srv});
  for (const bool overFtp : {false, true}) {
    SCOPED_TRACE(overFtp ? "ftp" : "http");
    std::string ini = "[files]\ncount=4\n";
    for (int i = 0; i < 4; ++i) {
      const std::string url = overFtp ? names[i] : http.Url("/" + names[i]);
      ini += "[file" + std::to_string(i + 1) + "]\nurl=" + url + "\ntargetdir={APP}\n" + checks[i] +
             "\n";
      WriteFile(w.App + "/" + names[i], "earlier");
    }
    w.Publish("update.ini", ini);
    const std::vector<std::string> args =
        overFtp ? std::vector<std::string>{"--type",    "ftp",    "--host",
                                           "127.0.0.1", "--port", std::to_string(ftp.Port()),
                                           "--passive", "--url",  "update.ini",
                                           "--prompt",  "silent"}
                : std::vector<std::string>{"--type",   "http",  "--url", http.Url("/update.ini"),
                                           "--prompt", "silent"};
    const TRunResult r = w.Run(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_EQ(ReadFile(w.App + "/right.bin"), body);
    for (int i = 1; i < 4; ++i) {
      const std::string url = overFtp ? names[i] : http.Url("/" + names[i]);
      EXPECT_NE(
          r.Out.find("status 2 0 Downloaded file does not match its checksum : " + url + "\n"),
          std::string::npos)
          << r.Out;
      EXPECT_EQ(ReadFile(w.App + "/" + names[i]), "earlier") << names[i];
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(w.App)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"longer.bin", "right.bin", "shorter.bin", "wrong.bin"}));
  }
}

}  // namespace
}  // namespace zen::test
