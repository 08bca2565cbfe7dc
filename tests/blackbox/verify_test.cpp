// `netupdate verify` and `netupdate repair` as programs: an installation made of a sound, a
// damaged and a missing file, compressed entries (files made by mscompress), a cabinet (gcab)
// and an entry without a checksum, served by the HTTP test server and by file path. Digests
// come from sha256sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/connectivity.h"
#include "tests/servers/test_servers.h"
#include "tests/support/blackbox.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

std::string Sha256Sum(const std::string& path) {
  const TRunResult r = RunProgram({"sha256sum", path});
  if (r.ExitCode != 0) throw std::runtime_error("sha256sum " + path + ": " + r.Err);
  return r.Out.substr(0, 64);
}

void Tool(const std::vector<std::string>& argv, const std::string& dir) {
  const TRunResult r = RunProgram(argv, {}, {}, dir);
  if (r.ExitCode != 0) throw std::runtime_error(argv[0] + ": " + r.Out + r.Err);
}

// One file entry of the published control file.
struct TPublished {
  std::string Url;        // the name on the server
  std::string Installed;  // the name it has once installed, below the application directory
  std::string Keys;       // the entry's keys beside url
};

// A server directory with the published files and their control file, and an application
// directory (the current directory of the program) holding the installation.
struct TVerifyWorld {
  TTempDir Dir;
  std::string Srv = Dir / "srv", App = Dir / "app", Tmp = Dir / "tmp";
  std::string Sound = RandomBytes(300000, 1), Damaged = RandomBytes(70000, 2),
              Missing = RandomBytes(1000, 3), Game = RandomBytes(50000, 4),
              Tool = RandomBytes(20000, 5);
  std::vector<TPublished> Entries;
  // The program fetches a control file into the temporary directory under its own name; under
  // Wine every test of a run shares that directory, so the name is this world's own.
  std::string ControlName = "update-" + Dir.Path().filename().string() + ".ini";

  TVerifyWorld() {
    for (const auto& d : {Srv, App, Tmp}) fs::create_directories(d);
    WriteFile(Srv + "/sound.bin", Sound);
    WriteFile(Srv + "/damaged.bin", Damaged);
    WriteFile(Srv + "/missing.bin", Missing);
    WriteFile(Srv + "/plain.txt", "no checksum");
    // mscompress appends the '_' to the full name and leaves the header's character 0.
    WriteFile(Srv + "/game.exe", Game);
    test::Tool({"mscompress", "game.exe"}, Srv);
    // The form of compress -r: the last character replaced by '_' and kept in the header.
    WriteFile(Srv + "/tool.exe", Tool);
    test::Tool({"mscompress", "tool.exe"}, Srv);
    std::string szdd = ReadFile(Srv + "/tool.exe_");
    szdd[9] = 'e';
    WriteFile(Srv + "/tool.ex_", szdd);
    test::Tool({"gcab", "-c", "data.cab", "game.exe"}, Srv);
    const auto sums = [&](const std::string& name) {
      return "sha256=" + Sha256Sum(Srv + "/" + name) +
             "\nsize=" + std::to_string(fs::file_size(Srv + "/" + name)) + "\n";
    };
    Entries = {
        {"sound.bin", "sound.bin", sums("sound.bin")},
        {"damaged.bin", "damaged.bin", sums("damaged.bin")},
        {"missing.bin", "sub/missing.bin", sums("missing.bin") + "targetdir={APP}\\sub\n"},
        {"game.exe_", "game.exe",
         sums("game.exe_") + "compressed=1\nexpandedsha256=" + Sha256Sum(Srv + "/game.exe") + "\n"},
        {"tool.ex_", "tool.exe",
         sums("tool.ex_") + "compressed=1\nexpandedsha256=" + Sha256Sum(Srv + "/tool.exe") + "\n"},
        {"data.cab", "data.cab", sums("data.cab")},
        {"plain.txt", "plain.txt", ""},
    };
  }

  // The installation before a check: sound and plain in place, damaged with one byte changed,
  // missing and tool not there, game expanded.
  void Install() {
    fs::remove_all(App);
    fs::create_directories(App);
    WriteFile(App + "/sound.bin", Sound);
    std::string damaged = Damaged;
    damaged[damaged.size() / 2] ^= 1;
    WriteFile(App + "/damaged.bin", damaged);
    WriteFile(App + "/game.exe", Game);
    WriteFile(App + "/plain.txt", "no checksum");
  }

  // The control file, with each url made by url(name); targetdir {APP} unless an entry says.
  std::string PublishControl(const std::function<std::string(const std::string&)>& url) {
    std::string ini = "[files]\ncount=" + std::to_string(Entries.size()) + "\n";
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      const TPublished& e = Entries[i];
      ini += "[file" + std::to_string(i + 1) + "]\nurl=" + url(e.Url) + "\n" + e.Keys;
      if (e.Keys.find("targetdir=") == std::string::npos) ini += "targetdir={APP}\n";
    }
    WriteFile(Srv + "/" + ControlName, ini);
    return Srv + "/" + ControlName;
  }

  TRunResult Run(const std::string& command, std::vector<std::string> args) {
    args.insert(args.begin(), command);
    TRunResult r =
        Netupdate().Run(args, {}, {{"XDG_CONFIG_HOME", Dir / "config"}, {"TMPDIR", Tmp}}, App);
    r.Out = Netupdate().FromOutput(r.Out);
    return r;
  }

  static std::string Arg(const std::string& path) { return Netupdate().Arg(path); }
};

// The lines of entries in a state, in the order of the control file's entries.
std::vector<std::string> StateLines(const TVerifyWorld& w,
                                    const std::vector<std::pair<std::string, std::string>>& lines) {
  std::vector<std::string> out;
  for (const auto& [state, name] : lines) out.push_back(state + " " + w.App + "/" + name);
  return out;
}

bool HasConnection() {
  return TLinuxConnectivity().IsConnected();
}

TEST(VerifyRepair, ChecksAndRepairsOverHttpAndFromFiles) {
  TVerifyWorld w;
  THttpTestServer server({w.Srv});
  for (const bool overHttp : {true, false}) {
    SCOPED_TRACE(overHttp ? "http" : "file");
    if (overHttp && !HasConnection()) continue;  // the program asks the system first
    const std::string control = w.PublishControl([&](const std::string& name) {
      return overHttp ? server.Url("/" + name) : w.Arg(w.Srv + "/" + name);
    });
    const std::vector<std::string> args =
        overHttp
            ? std::vector<std::string>{"--type", "http", "--url", server.Url("/" + w.ControlName)}
            : std::vector<std::string>{"--type", "file", "--url", w.Arg(control)};
    w.Install();
    const std::vector<std::string> before = DirectoryNames(w.App);

    const std::vector<std::string> found = StateLines(w, {{"ok", "sound.bin"},
                                                          {"damaged", "damaged.bin"},
                                                          {"missing", "sub/missing.bin"},
                                                          {"ok", "game.exe"},
                                                          {"missing", "tool.ex_"},
                                                          {"unchecked", "data.cab"},
                                                          {"unchecked", "plain.txt"}});
    TRunResult r = w.Run("verify", args);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_EQ(Lines(r.Out), found) << r.Err;
    EXPECT_EQ(DirectoryNames(w.App), before) << "verify wrote into the installation";

    r = w.Run("repair", args);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    std::vector<std::string> entryLines;
    for (const std::string& line : Lines(r.Out))
      if (line.rfind("status ", 0) != 0) entryLines.push_back(line);
    std::vector<std::string> expected = found;
    for (const std::string& line : StateLines(w, {{"repaired", "damaged.bin"},
                                                  {"repaired", "sub/missing.bin"},
                                                  {"repaired", "tool.exe"}}))
      expected.push_back(line);
    EXPECT_EQ(entryLines, expected) << r.Out;
    // The downloads are announced as in a run.
    const std::string toolUrl = overHttp ? server.Url("/tool.ex_") : w.Arg(w.Srv + "/tool.ex_");
    EXPECT_NE(r.Out.find("status 3 0 Download : " + Netupdate().FromOutput(toolUrl) + "\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(ReadFile(w.App + "/damaged.bin"), w.Damaged);
    EXPECT_EQ(ReadFile(w.App + "/sub/missing.bin"), w.Missing);
    EXPECT_EQ(ReadFile(w.App + "/tool.exe"), w.Tool);
    EXPECT_FALSE(fs::exists(w.App + "/tool.ex_"));

    r = w.Run("verify", args);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_EQ(Lines(r.Out), StateLines(w, {{"ok", "sound.bin"},
                                           {"ok", "damaged.bin"},
                                           {"ok", "sub/missing.bin"},
                                           {"ok", "game.exe"},
                                           {"ok", "tool.exe"},
                                           {"unchecked", "data.cab"},
                                           {"unchecked", "plain.txt"}}));
  }
}

// A file that the server no longer has, or has in another form than its checksum says, is not
// repaired: the earlier file stays as it was, and the status says why.
TEST(VerifyRepair, AFileThatCannotBePutRightFails) {
  TVerifyWorld w;
  w.Entries = {w.Entries[1], w.Entries[2]};
  const std::string control =
      w.PublishControl([&](const std::string& name) { return w.Arg(w.Srv + "/" + name); });
  w.Install();
  WriteFile(w.Srv + "/damaged.bin", "changed since it was published");
  fs::remove(w.Srv + "/missing.bin");
  const TRunResult r = w.Run("repair", {"--type", "file", "--url", w.Arg(control)});
  EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  for (const auto& [line, why] : std::vector<std::pair<std::string, std::string>>{
           {"failed " + w.App + "/damaged.bin",
            "Downloaded file does not match its checksum : " + w.Srv + "/damaged.bin"},
           {"failed " + w.App + "/sub/missing.bin",
            "Cannot download update file " + w.Srv + "/missing.bin"}}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << r.Out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "status 2 0 " + why), lines.end()) << r.Out;
  }
  EXPECT_NE(ReadFile(w.App + "/damaged.bin"), w.Damaged);
  EXPECT_FALSE(fs::exists(w.App + "/sub/missing.bin"));
}

// A control file that cannot be had, or that its signature does not vouch for, has nothing
// checked or downloaded.
TEST(VerifyRepair, NothingIsCheckedWithoutATrustedControlFile) {
  TVerifyWorld w;
  const TMinisignTool key(w.Dir.Path());
  const std::string control =
      w.PublishControl([&](const std::string& name) { return w.Arg(w.Srv + "/" + name); });
  const std::string badCount = w.Srv + "/count-" + w.ControlName;
  WriteFile(badCount, "[files]\ncount=ten\n[file1]\nurl=x\n");
  w.Install();
  const std::vector<std::string> signedArgs = {"--type",       "file",         "--url",
                                               w.Arg(control), "--public-key", key.PublicKey()};
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* Why;  // part of standard error (verify) or output (repair)
  };
  const TCase cases[] = {
      {"unsigned", signedArgs, "status 2 0 Update control file signature not valid"},
      {"not found",
       {"--type", "file", "--url", w.Arg(w.Srv + "/none.ini")},
       "status 2 0 Update control file not found"},
      {"a count that is not a number",
       {"--type", "file", "--url", w.Arg(badCount)},
       "'ten' is not a valid integer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* command : {"verify", "repair"}) {
      const TRunResult r = w.Run(command, c.Args);
      EXPECT_EQ(r.ExitCode, 1) << command << r.Out << r.Err;
      EXPECT_NE((r.Out + r.Err).find(c.Why), std::string::npos) << command << r.Out << r.Err;
      for (const std::string& line : Lines(r.Out))
        EXPECT_EQ(line.rfind("status ", 0), 0u) << command << ": " << line;
    }
  }
  EXPECT_NE(ReadFile(w.App + "/damaged.bin"), w.Damaged);

  // Signed, the same file is checked, and the signature's time is not remembered.
  key.Sign(control);
  std::vector<std::string> args = signedArgs;
  for (const char* store : {"--save", "--store-key=software\\Zentrel", "--store-section=Last"})
    args.push_back(store);
  const TRunResult r = w.Run("verify", args);
  EXPECT_EQ(r.ExitCode, 1) << r.Err;
  EXPECT_EQ(Lines(r.Out).front(), "ok " + w.App + "/sound.bin") << r.Out;
  if (!Netupdate().IsWindows()) {
    EXPECT_FALSE(fs::exists(w.Dir / "config")) << "a store was written";
  }
}

}  // namespace
}  // namespace zen::test
