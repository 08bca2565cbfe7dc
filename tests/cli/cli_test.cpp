#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/blackbox.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

const std::string kPe = ZEN_TEST_DATA_DIR "/pe/";

// A path as the program under test takes it.
std::string Arg(const std::filesystem::path& path) {
  return test::Netupdate().Arg(path);
}

test::TRunResult RunCli(const std::vector<std::string>& args,
                        const std::filesystem::path& cwd = {}) {
  // The program's store must never be the real user's.
  return test::Netupdate().Run(args, {}, {{"XDG_CONFIG_HOME", ::testing::TempDir()}}, cwd);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliVersion, PrintsFileVersionOrExplains) {
  struct {
    std::string File;
    int Exit;
    std::string Out, Err;
  } cases[] = {
      {kPe + "ver-1.0.0.10-x64.dll", 0, "1.0.0.10\n", ""},
      {kPe + "ver-2.1.0.0-x86.dll", 0, "2.1.0.0\n", ""},
      {kPe + "noversion-x64.dll", 1, "", "has no version information"},
      {kPe + "missing.dll", 1, "", "cannot read"},
      {kPe, 1, "", "it is a directory"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli({"version", Arg(c.File)});
    EXPECT_EQ(r.ExitCode, c.Exit) << c.File;
    EXPECT_EQ(r.Out, c.Out) << c.File;
    EXPECT_TRUE(Contains(r.Err, c.Err)) << c.File << ": " << r.Err;
  }
}

TEST(CliNewer, AnswersAsTheEngine) {
  struct {
    const char* Version;
    std::string File;
    const char* Answer;
  } cases[] = {
      {"1,0,0,10", kPe + "ver-1.0.0.9-x64.dll", "yes\n"},
      {"1,0,0,10", kPe + "ver-1.0.0.10-x64.dll", "no\n"},
      {"1,0,0,10", kPe + "ver-1.0.1.0-x64.dll", "no\n"},
      {"2,0,0,0", kPe + "missing.dll", "yes\n"},
      {"1.0.0.2", kPe + "missing.dll", "no\n"},
      {"", kPe + "ver-1.0.1.0-x64.dll", "yes\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli({"newer", c.Version, Arg(c.File)});
    EXPECT_EQ(r.ExitCode, 0) << c.Version << " " << c.File;
    EXPECT_EQ(r.Out, c.Answer) << c.Version << " " << c.File;
  }
}

TEST(CliUsage, HelpAndUsageErrors) {
  auto r = RunCli({"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(Contains(r.Out, "check")) << r.Out;
  for (const char* cmd : {"version", "newer", "check", "publish", "run", "verify", "repair"}) {
    r = RunCli({cmd, "--help"});
    EXPECT_EQ(r.ExitCode, 0) << cmd;
    EXPECT_TRUE(Contains(r.Out, std::string("Usage: netupdate ") + cmd)) << r.Out;
  }
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate"},
      {"version"},
      {"version", "a", "b"},
      {"newer", "1,0,0,0"},
      {"check"},
      {"check", "a.ini", "b.ini"},
      {"check", "--date-format"},
      {"check", "--date-separator", "ab", "a.ini"},
      {"check", "--colour", "a.ini"},
      {"publish"},
      {"publish", "a.ini", "--root", "d"},
      {"publish", "a.ini", "--base-url", "http://h/"},
      {"publish", "a.ini", "--root"},
      {"publish", "a.ini", "b.ini", "--root", "d", "--base-url", "http://h/"},
      {"publish", "--sign", "a.ini", "--root", "d", "--base-url", "http://h/"},
      // verify and repair take run's settings; verify no event option, repair only --progress
      {"verify", "--url"},
      {"verify", "--type", "gopher"},
      {"verify", "a.ini"},
      {"verify", "--progress"},
      {"verify", "--password", "pw"},
      {"repair", "--answers", "yes"},
      {"repair", "--no-status-handler"},
      {"repair", "--progress=1"},
  };
  for (const auto& args : wrong) {
    r = RunCli(args);
    EXPECT_EQ(r.ExitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(r.Err.empty());
    EXPECT_TRUE(r.Out.empty());
  }
}

TEST(CliCheck, CleanExampleShowsConvertedValues) {
  const auto r = RunCli({"check", Arg(ZEN_EXAMPLES_DIR "/control.ini")}, ZEN_EXAMPLES_DIR "/..");
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_TRUE(Contains(r.Out, "newversion (Version) = 1,0,0,10 -> 1.0.0.10")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "AskURL (Boolean) = 0 -> false")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "[file2]")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "so the update is due here")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "No problems found.")) << r.Out;
}

TEST(CliCheck, WarnsWithSectionKeyAndLine) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini",
                  "[update]\n"           // 1
                  "date=31/02/2001\n"    // 2
                  "newversion=1,0,0\n"   // 3
                  "[files]\n"            // 4
                  "count=3\n"            // 5
                  "[file1]\n"            // 6
                  "descr=no url here\n"  // 7
                  "[file2]\n"            // 8
                  "url={APP}\\x.bin\n"   // 9
                  "[file5]\n"            // 10
                  "url=y\n");            // 11
  const auto r = RunCli({"check", Arg(tmp / "c.ini")}, tmp.Path());
  EXPECT_EQ(r.ExitCode, 1);
  const std::string expected[] = {
      "warning: line 2: [update] date: '31/02/2001' is not a date",
      "warning: line 3: [update] newversion: '1,0,0' is not a version text",
      "warning: line 5: [files] count: section [file3] is missing",
      "warning: line 6: [file1] url: no url; a run skips this entry",
      "warning: line 10: [file5]: [files] count is 3, so a run never reads this section",
  };
  for (const std::string& w : expected) EXPECT_TRUE(Contains(r.Out, w)) << w << "\n" << r.Out;
  // The prefix is expanded for the directory the check runs in (read back as the program
  // under test wrote it): a POSIX directory gets "\." after it, a drive path loses its
  // separator instead.
  const std::string appFile = test::Netupdate().IsWindows() ? "\\x.bin" : "\\.\\x.bin";
  EXPECT_TRUE(Contains(r.Out, "url (Path text) = {APP}\\x.bin -> " +
                                  test::Netupdate().FromOutput(
                                      Arg(std::filesystem::canonical(tmp.Path())) + appFile)))
      << r.Out;
}

TEST(CliCheck, CountThatIsNotANumber) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", "[files]\ncount=two\n[file1]\nurl=a\n");
  const auto r = RunCli({"check", Arg(tmp / "c.ini")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Contains(r.Out,
                       "line 2: [files] count: 'two' is not a number; a run would end "
                       "with the error: 'two' is not a valid integer value"))
      << r.Out;
  EXPECT_TRUE(Contains(r.Out, "line 3: [file1]: the file count is not a number")) << r.Out;
}

TEST(CliCheck, HugeCountReportsMissingEntriesAsOneRange) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", "[files]\ncount=2147483647\n[file2]\nurl=a\n");
  const auto r = RunCli({"check", Arg(tmp / "c.ini")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Contains(r.Out, "section [file1] is missing")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "sections [file3] to [file2147483647] are missing")) << r.Out;
  EXPECT_LT(r.Out.size(), 10000u);
}

TEST(CliCheck, ALongFileListIsCheckedInTimeProportionalToIt) {
  // 20000 entries, the last in capitals and the one before without a url. Looking a key up by
  // walking the whole file would take a quarter of an hour here; one walk takes a second.
  constexpr int kEntries = 20000;
  std::string ini = "[files]\ncount=" + std::to_string(kEntries) + "\n";
  for (int i = 1; i <= kEntries; ++i) {
    ini += (i == kEntries ? "[FILE" : "[file") + std::to_string(i) + "]\n";
    if (i != kEntries - 1) ini += "url=f" + std::to_string(i) + ".bin\n";
    ini += "descr=File " + std::to_string(i) + "\nnewversion=1,0,0," + std::to_string(i) + "\n";
    ini += "sha256=" + std::string(64, 'a') + "\n";
  }
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", ini);
  const auto start = std::chrono::steady_clock::now();
  const auto r = RunCli({"check", Arg(tmp / "c.ini")});
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_LT(seconds, 60);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Contains(r.Out, "[file19999] url: no url; a run skips this entry")) << r.Err;
  EXPECT_TRUE(Contains(r.Out, "\n1 warning.\n"));
  EXPECT_TRUE(Contains(r.Out, "[file20000]\n  url (Path text) = f20000.bin"));
  EXPECT_TRUE(Contains(r.Out, "  newversion (Version) = 1,0,0,20000 -> 1.0.0.20000"));
}

TEST(CliCheck, DateFormatOptions) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", "[update]\ndate=2001-03-15\n");
  auto r = RunCli({"check", Arg(tmp / "c.ini")});
  EXPECT_EQ(r.ExitCode, 1) << "not a date under dd/mm/yyyy with '/'";
  r = RunCli({"check", "--date-format", "yyyy/mm/dd", "--date-separator", "-", Arg(tmp / "c.ini")});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "date (Date) = 2001-03-15 -> 2001-03-15")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "Update test: by date")) << r.Out;
}

TEST(CliCheck, UnreadableFiles) {
  test::TTempDir tmp;
  auto r = RunCli({"check", Arg(tmp / "missing.ini")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Contains(r.Err, "cannot read")) << r.Err;
  // The system's reason: its text, on Windows with the error number.
  EXPECT_TRUE(Contains(r.Err, test::Netupdate().IsWindows() ? "(error 2)" : "No such file"))
      << r.Err;
  r = RunCli({"check", Arg(tmp.Path())});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Contains(r.Err, "it is a directory")) << r.Err;
  // Binary garbage is read like the engine reads it: no crash, no endless output.
  test::WriteFile(tmp / "bin.ini", test::RandomBytes(1 << 20, 3));
  r = RunCli({"check", Arg(tmp / "bin.ini")});
  EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << r.ExitCode;
}

TEST(CliCheck, FileEntriesWithoutOrWithMalformedChecksums) {
  const std::string digest(64, 'C');
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini",
                  "[files]\n"    // 1
                  "count=5\n"    // 2
                  "[file1]\n"    // 3
                  "url=a.bin\n"  // 4
                  "sha256=" +
                      digest +
                      "\n"           // 5
                      "size=12\n"    // 6
                      "[file2]\n"    // 7
                      "url=b.bin\n"  // 8
                      "sha256=\n"    // 9
                      "[file3]\n"    // 10
                      "url=c.bin\n"  // 11
                      "sha256=" +
                      digest.substr(1) +
                      "g\n"          // 12
                      "size=-1\n"    // 13
                      "[file4]\n"    // 14
                      "url=d.ex_\n"  // 15
                      "sha256=" +
                      digest +
                      "\n"                    // 16
                      "expandedsha256=xyz\n"  // 17
                      "[file5]\n"             // 18
                      "sha256=" +
                      digest + "\n");  // 19
  const auto r = RunCli({"check", Arg(tmp / "c.ini")});
  EXPECT_EQ(r.ExitCode, 1);
  const std::string expected[] = {
      "size (Size) = 12 -> 12 bytes",
      "warning: line 8: [file2] sha256: no checksum; a run with a public key refuses this entry",
      "warning: line 12: [file3] sha256: '" + digest.substr(1) +
          "g' is not a SHA-256 digest (64 hex digits); a run refuses this entry",
      "warning: line 13: [file3] size: '-1' is not a size in bytes (decimal digits); a run "
      "refuses this entry",
      "warning: line 17: [file4] expandedsha256: 'xyz' is not a SHA-256 digest",
      "warning: line 18: [file5] url: no url; a run skips this entry",
      "\n5 warnings.\n",
  };
  for (const std::string& w : expected) EXPECT_TRUE(Contains(r.Out, w)) << w << "\n" << r.Out;
  EXPECT_FALSE(Contains(r.Out, "[file1] sha256")) << r.Out;
}

// sha256sum's digest of a file: the expected values come from Debian's tool.
std::string Sha256Sum(const std::filesystem::path& path) {
  const test::TRunResult r = test::RunProgram({"sha256sum", path.string()});
  EXPECT_EQ(r.ExitCode, 0);
  return r.Out.substr(0, 64);
}

// A hand-written control file with CRLF line ends, comments, names in mixed case, a value to
// replace, entries that lie elsewhere and a last line without a line end: only the checksum
// values change, every other byte stays.
TEST(CliPublish, WritesChecksumsAndKeepsEveryOtherByte) {
  test::TTempDir tmp;
  const std::filesystem::path root = tmp / "www";
  std::filesystem::create_directories(root / "sub dir");
  test::WriteFile(root / "game.pak", test::RandomBytes(200000, 11));
  test::WriteFile(root / "sub dir" / "Tool.exe", std::string(5000, 'T') + "tool");
  ASSERT_EQ(test::RunProgram({"mscompress", (root / "sub dir" / "Tool.exe").string()}).ExitCode, 0);
  const std::string toolSum = Sha256Sum(root / "sub dir" / "Tool.exe");
  std::filesystem::remove(root / "sub dir" / "Tool.exe");
  test::WriteFile(root / "readme.txt", "read me");
  const std::string pak = Sha256Sum(root / "game.pak");
  const std::string tool = Sha256Sum(root / "sub dir" / "Tool.exe_");
  const std::string toolSize =
      std::to_string(std::filesystem::file_size(root / "sub dir" / "Tool.exe_"));
  const std::string readme = Sha256Sum(root / "readme.txt");

  // The lines up to the first value that publish replaces, kept as they are (comments, blank
  // lines, the case of names and the blanks around '=').
  const std::string top =
      "; Update of the game\r\n"
      "[Files]\r\n"
      "Count=4\r\n"
      "\r\n"
      "[FILE1]\r\n"
      "URL = http://h.test/dl/game.pak\r\n"
      "; the main data\r\n"
      "SHA256 =  ";
  const std::string before = top +
                             "0123\r\n"
                             "Descr=Game data\r\n"
                             "\r\n"
                             "\r\n"
                             "[file2]\r\n"
                             "url=http://h.test/dl/sub%20dir/Tool.exe_\r\n"
                             "Compressed=1\r\n"
                             "[file3]\r\n"
                             "url=http://h.test/dlx/game.pak\r\n"
                             "[file4]\r\n"
                             "url=http://h.test/dl/readme.txt";
  const std::string after = top + pak +
                            "\r\n"
                            "Descr=Game data\r\n"
                            "size=200000\r\n"
                            "\r\n"
                            "\r\n"
                            "[file2]\r\n"
                            "url=http://h.test/dl/sub%20dir/Tool.exe_\r\n"
                            "Compressed=1\r\n"
                            "sha256=" +
                            tool +
                            "\r\n"
                            "size=" +
                            toolSize +
                            "\r\n"
                            "expandedsha256=" +
                            toolSum +
                            "\r\n"
                            "[file3]\r\n"
                            "url=http://h.test/dlx/game.pak\r\n"
                            "[file4]\r\n"
                            "url=http://h.test/dl/readme.txt\r\n"
                            "sha256=" +
                            readme +
                            "\r\n"
                            "size=7";
  test::WriteFile(tmp / "update.ini", before);
  const auto r = RunCli(
      {"publish", Arg(tmp / "update.ini"), "--root", Arg(root), "--base-url", "http://h.test/dl"});
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(test::ReadFile(tmp / "update.ini"), after);
  EXPECT_TRUE(Contains(r.Out, "3 entries")) << r.Out;
  EXPECT_TRUE(Contains(r.Out, "[file3]") == false) << "an entry elsewhere is not touched";

  // Publishing again finds every value in place and changes nothing.
  const auto again = RunCli(
      {"publish", Arg(tmp / "update.ini"), "--root", Arg(root), "--base-url", "http://h.test/dl/"});
  EXPECT_EQ(again.ExitCode, 0) << again.Err;
  EXPECT_EQ(test::ReadFile(tmp / "update.ini"), after);
}

TEST(CliPublish, AProblemNamesTheEntryAndWritesNothing) {
  test::TTempDir tmp;
  const std::filesystem::path www = tmp.Path() / "www";
  std::filesystem::create_directories(www);
  test::WriteFile(www / "a.bin", "a");
  // An SZDD file cut short: its header promises more than its stream gives.
  test::WriteFile(www / "bad.exe", test::RandomBytes(20000, 5));
  ASSERT_EQ(test::RunProgram({"mscompress", (www / "bad.exe").string()}).ExitCode, 0);
  std::filesystem::remove(www / "bad.exe");
  std::filesystem::resize_file(www / "bad.exe_", 2000);
  struct TCase {
    const char* Name;
    std::string Control;
    std::string Err;
  } cases[] = {
      {"missing file",
       "[files]\ncount=2\n[file1]\nurl=http://h/a.bin\n[file2]\nurl=http://h/b.bin\n",
       "[file2] http://h/b.bin: "},
      {"climbing out", "[file1]\nurl=http://h/../a.bin\n", "[file1] http://h/../a.bin: the url"},
      {"does not expand", "[file1]\nurl=http://h/bad.exe_\ncompressed=1\n", "does not expand"},
      {"nothing below the base URL", "[file1]\nurl=http://other/a.bin\n", "no [fileN] url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFile(tmp / "update.ini", c.Control);
    const auto r =
        RunCli({"publish", Arg(tmp / "update.ini"), "--root", Arg(www), "--base-url", "http://h"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(Contains(r.Err, c.Err)) << r.Err;
    EXPECT_EQ(test::ReadFile(tmp / "update.ini"), c.Control);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"update.ini", "www"})) << "no temporary file left";
}

// check with a public key: the signature beside the file, as a run trusting that key checks it.
TEST(CliCheck, SaysWhetherTheFileIsSignedForTheKey) {
  test::TTempDir tmp;
  const test::TMinisignTool key(tmp.Path(), "publisher");
  const test::TMinisignTool other(tmp.Path(), "other");
  const std::string control = tmp / "update.ini";
  test::WriteFile(control, "[action]\nmsg=hello\n");
  const std::string k = key.PublicKey();
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    std::vector<std::string> Options;
    int Exit;
    std::string Line;
  };
  const std::vector<TCase> cases = {
      {"no key", [&] { key.Sign(control); }, {}, 0, "Signature: not checked"},
      {"signed",
       [&] { key.Sign(control, {.TrustedComment = "timestamp:42\tfile:update.ini"}); },
       {"--public-key", k},
       0,
       "Signature: valid, timestamp 42"},
      {"key from its .pub file",
       [] {},
       {"--public-key-file", Arg(key.PublicKeyFile())},
       0,
       "Signature: valid, timestamp 42"},
      {"one of two keys",
       [] {},
       {"--public-key", other.PublicKey(), "--public-key", k},
       0,
       "Signature: valid"},
      {"another key", [] {}, {"--public-key", other.PublicKey()}, 1, "Signature: not valid"},
      {"another name",
       [&] { key.Sign(control, {.TrustedComment = "timestamp:42\tfile:old.ini"}); },
       {"--public-key", k},
       1,
       "does not say timestamp and file"},
      {"changed after signing",
       [&] {
         key.Sign(control);
         test::WriteFile(control, "[action]\nmsg=hullo\n");
       },
       {"--public-key", k},
       1,
       "the signature does not match the file"},
      {"not signed",
       [&] { std::filesystem::remove(control + ".minisig"); },
       {"--public-key", k},
       1,
       "Signature: none"},
  };
  for (const TCase& c : cases) {
    c.Prepare();
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    args.push_back(Arg(control));
    const auto r = RunCli(args);
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Name << "\n" << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, c.Line)) << c.Name << "\n" << r.Out;
  }
}

TEST(CliCheck, PublicKeyUsageErrors) {
  test::TTempDir tmp;
  const test::TMinisignTool key(tmp.Path());
  test::WriteFile(tmp / "update.ini", "[action]\n");
  test::WriteFile(tmp / "garbage.pub", "untrusted comment: x\nnot a key\n");
  const std::string k = key.PublicKey();
  const std::vector<std::vector<std::string>> wrong = {
      {"--public-key", "RWQnotakey"},
      {"--public-key", k, "--public-key", k, "--public-key", k},
      {"--public-key-file", Arg(tmp / "garbage.pub")},
      {"--public-key-file", Arg(tmp / "missing.pub")},
      {"--public-key"},
  };
  for (const auto& options : wrong) {
    for (const char* command : {"check", "run"}) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), options.begin(), options.end());
      if (std::string(command) == "check" && options.size() > 1)
        args.push_back(Arg(tmp / "update.ini"));
      const auto r = RunCli(args);
      EXPECT_EQ(r.ExitCode, 2) << command << " " << options[0] << "\n" << r.Err;
      EXPECT_TRUE(Contains(r.Err, "Usage: netupdate " + std::string(command))) << r.Err;
    }
  }
}

}  // namespace
}  // namespace zen
