// Which build of a program the black-box tests run, and how: the Linux program as it is, or the
// Windows program under Wine. The tests say what they give the program and what they expect in
// the system's own form; this class writes paths the way the program takes them and reads the
// paths it prints back into the system's form.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zen::test {

// Wine's drive Z: is the root of the file system: "/tmp/x/file" <-> "Z:\tmp\x\file". A relative
// path keeps its place and only changes its separators.
std::string ToWinePath(const std::string& path);
// The reverse: "Z:\..." (either case, either separator) becomes "/...". With a prefix, "C:\..."
// becomes <prefix>/drive_c/...; any other text comes back unchanged.
std::string FromWinePath(const std::string& path, const std::string& prefix = {});
// Every drive path in text read back with FromWinePath; Windows line ends become "\n". A path
// after a quote runs to the closing quote. Any other runs to the end of its line, to a character
// that no Windows path holds (: * ? < > |), or to a blank before another drive path or an option
// ("-"): blanks inside are kept, and a later word with a backslash on the same line is taken as
// part of the path.
std::string FromWineText(const std::string& text, const std::string& prefix = {});

// A run of the program under test that goes on while the test watches it.
class TRunningProgram {
 public:
  TRunningProgram(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env, std::string winePrefix, bool wine);
  // Next line of standard output, without its line end, with its paths in the system's form (see
  // TChild::ReadLine).
  std::string ReadLine(bool& ok, int timeoutMs = 20000);
  int Wait() { return child_.Wait(); }
  bool HasEnded() const { return child_.HasEnded(); }
  void Kill() { child_.Kill(); }
  pid_t Pid() const { return child_.Pid(); }

 private:
  TChild child_;
  std::string winePrefix_;
  bool wine_;
};

class TProgramUnderTest {
 public:
  // The Linux program at path, started directly.
  static TProgramUnderTest Native(std::string path);
  // The Windows program at path, started as `wine path ...` in the Wine prefix.
  static TProgramUnderTest UnderWine(std::string path, std::string prefix,
                                     std::string wine = "wine");
  // ZEN_BLACKBOX_PROGRAM names the program (defaultPath when unset); ZEN_BLACKBOX_WINE=1 runs it
  // under Wine in the prefix ZEN_WINEPREFIX (required: the suite never uses ~/.wine), with the
  // command ZEN_WINE (default "wine"). Throws when the settings do not fit together.
  static TProgramUnderTest FromEnvironment(const std::string& defaultPath);

  bool IsWindows() const { return wine_; }
  const std::string& Path() const { return path_; }

  // The command line that runs the program with args.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const;
  // The variables a run sets on top of the inherited environment: extra, and for Wine the prefix,
  // quiet logging, no add-on installers or desktop menus, and TMPDIR=WineTmpDir(). Wine keeps its
  // server's socket below TMPDIR: a run with another TMPDIR would start a second server on the
  // same prefix. The Windows program never sees TMPDIR (its TEMP comes from the prefix).
  std::map<std::string, std::string> Env(std::map<std::string, std::string> extra = {}) const;
  // "<prefix>-tmp": the TMPDIR of every process of the prefix, the kept-alive server's included.
  static std::string WineTmpDir(const std::string& prefix) { return prefix + "-tmp"; }
  // A path as the program takes it, in an argument or in a file it reads.
  std::string Arg(const std::filesystem::path& path) const;
  // A path or text the program printed, with its paths in the system's form.
  std::string FromOutput(const std::string& text) const;
  // The program's exit code from the status of the process that ran it (Wine passes the code
  // through; like any process status it keeps the low eight bits).
  int ExitCode(int status) const { return status; }

  // Runs the program to its end; output with its paths in the system's form.
  TRunResult Run(const std::vector<std::string>& args, const std::string& input = {},
                 const std::map<std::string, std::string>& extraEnv = {},
                 const std::filesystem::path& cwd = {}) const;
  std::unique_ptr<TRunningProgram> Start(
      const std::vector<std::string>& args,
      const std::map<std::string, std::string>& extraEnv = {}) const;

 private:
  std::string path_;
  bool wine_ = false;
  std::string prefix_;
  std::string wineCommand_;
};

}  // namespace zen::test
