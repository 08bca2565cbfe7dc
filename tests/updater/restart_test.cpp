// The handoff inside the launcher's process: the question, the files in the temporary directory,
// the command line, and the failures that must stop it before anything is started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netupdate/netupdate.h"
#include "platform/cmdline.h"
#include "platform/dirs.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/shell.h"
#include "platform/szdd.h"
#include "tests/support/test_support.h"
#include "updater/updater_resource.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TTempDir;

class TScriptedHost : public IHost {
 public:
  struct TBox {
    std::string Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
  };
  int Answer = mrYes;
  std::vector<TBox> Boxes;
  bool TerminateCalled = false;

  void ProcessMessages() override {}
  void Terminate() override { TerminateCalled = true; }
  bool Terminated() const override { return TerminateCalled; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) override {
    Boxes.push_back({text, type, buttons});
    return Answer;
  }
  bool ShowHTMLDialog(const std::string&) override { return false; }
};

// Records the command lines instead of starting anything.
class TRecordingShell : public IShell {
 public:
  std::vector<std::string> Lines;
  bool WinExec(const std::string& commandLine, int show) override {
    Lines.push_back(commandLine);
    Shows.push_back(show);
    return true;
  }
  bool ShellOpen(const std::string&) override { return false; }
  std::vector<int> Shows;
};

class TFixedDirs : public ISystemDirs {
 public:
  explicit TFixedDirs(std::string temp) : temp_(std::move(temp)) {}
  std::string WindowsDirectory() const override { return temp_; }
  std::string CurrentDirectory() const override { return temp_; }
  std::string TempPath() const override { return temp_; }

 private:
  std::string temp_;
};

struct TRestartFixture : ::testing::Test {
  TTempDir root;
  // A temporary directory with blanks in its name.
  fs::path temp = root.Path() / "my temp dir";
  TFixedDirs dirs{temp.string()};
  TScriptedHost host;
  TRecordingShell shell;
  TPlatform platform;

  void SetUp() override {
    fs::create_directory(temp);
    platform.Host = &host;
    platform.Shell = &shell;
    platform.Dirs = &dirs;
    platform.UpdaterResource = EmbeddedUpdater();
  }
  std::string Pid() const { return std::to_string(::getpid()); }
  std::vector<std::string> TempNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TRestartFixture, AsksThenWritesStartsAndEnds) {
  TNetUpdate engine(platform);
  engine.AppName = "/opt/game/launcher";
  engine.AppComps = "/opt/game/launcher.ex_";
  engine.RestartApplication();

  ASSERT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Text, "Shutting down application to update executable files ?");
  EXPECT_EQ(host.Boxes[0].Type, mtConfirmation);
  EXPECT_EQ(host.Boxes[0].Buttons, mbYes + mbNo);

  const std::string expectedLine = "\"" + temp.string() + "\\upd.exe\" " + Pid() +
                                   " \"/opt/game/launcher\" \"/opt/game/launcher.ex_\"";
  ASSERT_EQ(shell.Lines, std::vector<std::string>{expectedLine});
  EXPECT_EQ(shell.Shows, std::vector<int>{SW_SHOW});
  EXPECT_TRUE(host.TerminateCalled);

  // upd.ex_ was expanded away; upd.exe is the program this build embedded, executable.
  EXPECT_EQ(TempNames(), std::vector<std::string>{"upd.exe"});
  const std::string updater = ReadFile(temp / "upd.exe");
  EXPECT_TRUE(updater == ReadFile(ZEN_EMBEDDED_UPDATER));
  const TResource resource = EmbeddedUpdater();
  const std::string packed(reinterpret_cast<const char*>(resource.Data), resource.Size);
  EXPECT_EQ(static_cast<unsigned char>(packed[9]), 'e');
  EXPECT_EQ(packed.substr(10, 4), std::string({static_cast<char>(updater.size() & 0xFF),
                                               static_cast<char>((updater.size() >> 8) & 0xFF),
                                               static_cast<char>((updater.size() >> 16) & 0xFF),
                                               static_cast<char>(updater.size() >> 24)}));
  struct stat st {};
  ASSERT_EQ(::stat((temp / "upd.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Each line read back with the self-updater's rules gives the arguments it relies on.
TEST_F(TRestartFixture, CommandLineReadsBackAsArguments) {
  const std::string exe = temp.string() + "\\upd.exe";
  struct TCase {
    const char* Name;
    std::string AppName;
    std::string AppComps;
    std::string Line;
    std::vector<std::string> Args;
  } cases[] = {
      {"one_component",
       "/g/run",
       "/g/a.ex_",
       "\"" + exe + "\" " + Pid() + " \"/g/run\" \"/g/a.ex_\"",
       {exe, Pid(), "/g/run", "/g/a.ex_"}},
      {"empty_components",
       "/g/run",
       "",
       "\"" + exe + "\" " + Pid() + " \"/g/run\" \"\"",
       {exe, Pid(), "/g/run"}},
      {"several_components",
       "/g/run",
       "/g/a.ex_\" \"/g/b.cab\" \"/g/c.ex_",
       "\"" + exe + "\" " + Pid() + " \"/g/run\" \"/g/a.ex_\" \"/g/b.cab\" \"/g/c.ex_\"",
       {exe, Pid(), "/g/run", "/g/a.ex_", "/g/b.cab", "/g/c.ex_"}},
      {"application_with_arguments",
       "/g/run -x",
       "/g/a.ex_",
       "\"" + exe + "\" " + Pid() + " \"/g/run -x\" \"/g/a.ex_\"",
       {exe, Pid(), "/g/run -x", "/g/a.ex_"}},
      {"embedded_quote_goes_in_unescaped",
       "/g/run\" \"/evil",
       "c",
       "\"" + exe + "\" " + Pid() + " \"/g/run\" \"/evil\" \"c\"",
       {exe, Pid(), "/g/run", "/evil", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    shell.Lines.clear();
    TNetUpdate engine(platform);
    engine.AppName = c.AppName;
    engine.AppComps = c.AppComps;
    engine.RestartApplication();
    ASSERT_EQ(shell.Lines.size(), 1u);
    EXPECT_EQ(shell.Lines[0], c.Line);
    EXPECT_EQ(SplitCommandLine(shell.Lines[0]), c.Args);
  }
}

TEST_F(TRestartFixture, DeclinedHandoverDoesNothing) {
  struct TCase {
    const char* Name;
    int Answer;
    bool UseHandler;
  } cases[] = {
      {"answer_no", mrNo, false},
      {"box_closed", mrCancel, false},
      {"handler_declines", mrYes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    host = TScriptedHost{};
    host.Answer = c.Answer;
    TNetUpdate engine(platform);
    engine.AppName = "/g/run";
    engine.AppComps = "/g/a.ex_";
    engine.AppUpdate = true;
    if (c.UseHandler) {
      engine.OnAppRestart = [](TNetUpdate&, bool& allow) { allow = false; };
    }
    engine.RestartApplication();
    EXPECT_TRUE(shell.Lines.empty());
    EXPECT_FALSE(host.TerminateCalled);
    EXPECT_TRUE(TempNames().empty());
    EXPECT_EQ(host.Boxes.size(), c.UseHandler ? 0u : 1u);
    EXPECT_TRUE(engine.AppUpdate);
    EXPECT_EQ(engine.AppName, "/g/run");
  }
}

TEST_F(TRestartFixture, HandlerThatAllowsHandsOverWithoutAsking) {
  TNetUpdate engine(platform);
  TNetUpdate* sender = nullptr;
  engine.OnAppRestart = [&](TNetUpdate& s, bool& allow) {
    sender = &s;
    EXPECT_TRUE(allow);
  };
  engine.AppName = "/g/run";
  engine.RestartApplication();
  EXPECT_EQ(sender, &engine);
  EXPECT_TRUE(host.Boxes.empty());
  EXPECT_EQ(shell.Lines.size(), 1u);
  EXPECT_TRUE(host.TerminateCalled);
}

TEST_F(TRestartFixture, StaleUpdaterIsReplaced) {
  test::WriteFile(temp / "upd.exe", "an older self-updater");
  test::WriteFile(temp / "upd.ex_", "left over");
  TNetUpdate engine(platform);
  engine.AppName = "/g/run";
  engine.RestartApplication();
  EXPECT_TRUE(ReadFile(temp / "upd.exe") == ReadFile(ZEN_EMBEDDED_UPDATER));
  EXPECT_EQ(shell.Lines.size(), 1u);
}

// Nothing may start when the program does not carry a sound self-updater, or when it cannot be
// written: the launcher keeps running and reports the error.
TEST_F(TRestartFixture, FailuresStopBeforeAnythingStarts) {
  const std::string damaged = [] {
    const TResource r = EmbeddedUpdater();
    return std::string(reinterpret_cast<const char*>(r.Data), r.Size / 2);
  }();
  struct TCase {
    const char* Name;
    TResource Resource;
    bool RemoveTemp;
    TErrorCategory Category;
  } cases[] = {
      {"missing_resource", TResource{}, false, ecResource},
      {"damaged_resource",
       TResource{reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size()}, false,
       ecResource},
      {"temporary_directory_missing", EmbeddedUpdater(), true, ecInOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    host = TScriptedHost{};
    platform.UpdaterResource = c.Resource;
    if (c.RemoveTemp) fs::remove_all(temp);
    TNetUpdate engine(platform);
    engine.AppName = "/g/run";
    try {
      engine.RestartApplication();
      ADD_FAILURE() << "no error raised";
    } catch (const EPlatformError& e) {
      EXPECT_EQ(e.Category(), c.Category);
    }
    EXPECT_TRUE(shell.Lines.empty());
    EXPECT_FALSE(host.TerminateCalled);
    if (!c.RemoveTemp) {
      EXPECT_TRUE(TempNames().empty());
    }
  }
}

}  // namespace
}  // namespace zen
