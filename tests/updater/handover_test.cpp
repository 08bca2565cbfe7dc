// The self-updater as a real process: it waits for the launcher's process, installs compressed
// files and cabinets into the right places, and starts the application again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/error.h"
#include "formats/szdd.h"
#include "platform/dirs.h"
#include "platform/posix/dirs.h"
#include "tests/faults/mount_guard.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;
using test::RunProgram;
using test::TScopedEnv;
using test::TTempDir;
using test::WaitForFile;
using test::WriteFile;

mode_t Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An installation directory with the old program, and the new files an update run left:
// game.exe_ made by Debian's mscompress beside the program, and a cabinet made by gcab in a
// download directory.
struct THandoverFixture : ::testing::Test {
  TTempDir root;
  fs::path app = root.Path() / "app";
  fs::path downloads = root.Path() / "downloads";
  fs::path marker = root.Path() / "marker.txt";

  void SetUp() override {
    fs::create_directories(app);
    fs::create_directories(downloads);
    WriteFile(app / "game.exe", "old game");
    ASSERT_EQ(::chmod((app / "game.exe").c_str(), 0755), 0);

    const fs::path staging = root.Path() / "staging";
    fs::create_directories(staging / "data");
    WriteFile(staging / "game.exe", std::string(3000, 'N') + "new game");
    ASSERT_EQ(RunProgram({"mscompress", (staging / "game.exe").string()}).ExitCode, 0);
    fs::rename(staging / "game.exe_", app / "game.exe_");

    WriteFile(staging / "readme.txt", "read me");
    WriteFile(staging / "data" / "level.dat", "level one");
    ASSERT_EQ(
        RunProgram({"gcab", "-c", (downloads / "new.cab").string(), "readme.txt", "data/level.dat"},
                   {}, {}, staging)
            .ExitCode,
        0);
  }

  // The application command that the self-updater starts: leaves the marker.
  std::string AppName() const {
    return std::string(ZEN_MARKER_PROGRAM) + " " + marker.string() + " restarted";
  }

  void ExpectInstalled() {
    EXPECT_EQ(ReadFile(app / "game.exe"), std::string(3000, 'N') + "new game");
    EXPECT_EQ(Mode(app / "game.exe"), 0755u);
    EXPECT_TRUE(fs::exists(app / "game.exe_"));  // the component stays
    EXPECT_EQ(ReadFile(app / "readme.txt"), "read me");
    EXPECT_EQ(ReadFile(app / "data" / "level.dat"), "level one");
    EXPECT_FALSE(fs::exists(downloads / "readme.txt"));  // not beside the cabinet
    EXPECT_TRUE(fs::exists(downloads / "new.cab"));
  }
};

TEST_F(THandoverFixture, LauncherHandsOverAndUpdaterWaitsInstallsAndRestarts) {
  const fs::path temp = root.Path() / "temp with blanks";
  fs::create_directories(temp);
  const fs::path go = root.Path() / "go";
  // Two components, separated as a control file must separate them; the first written the way
  // the engine writes paths, with backslashes.
  const std::string comps = app.string() + "\\game.exe_\" \"" + (downloads / "new.cab").string();
  test::TChild launcher({ZEN_STANDIN_PROGRAM, app.string(), AppName(), comps, "yes", go.string()},
                        {{"TMPDIR", temp.string()}});
  bool ok = false;
  const std::string line = launcher.ReadLine(ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(line, "handed-over " + std::to_string(launcher.Pid()) + " 1");

  // The launcher is still running: the self-updater must not have touched anything.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ReadFile(app / "game.exe"), "old game");
  EXPECT_FALSE(fs::exists(app / "readme.txt"));
  EXPECT_FALSE(fs::exists(marker));

  WriteFile(go, "");
  EXPECT_EQ(launcher.Wait(), 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(marker), app.string() + "\nrestarted\n");
  ExpectInstalled();
  // In this user's private directory inside TMPDIR, never beside other users' files.
  const fs::path own = test::PrivateTempDir(temp.string());
  EXPECT_EQ(Mode(own), 0700u);
  EXPECT_EQ(Mode(own / "upd.exe"), 0700u);
  EXPECT_FALSE(fs::exists(own / "upd.ex_"));
  EXPECT_FALSE(fs::exists(temp / "upd.exe"));
}

TEST_F(THandoverFixture, DeclinedHandoverStartsNothing) {
  const fs::path temp = root.Path() / "temp";
  fs::create_directories(temp);
  const fs::path go = root.Path() / "go";
  WriteFile(go, "");
  const auto run = RunProgram({ZEN_STANDIN_PROGRAM, app.string(), AppName(),
                               app.string() + "/game.exe_", "no", go.string()},
                              {}, {{"TMPDIR", temp.string()}});
  EXPECT_EQ(run.ExitCode, 0);
  // Handed back without a request to end ("0": not terminated).
  EXPECT_TRUE(run.Out.starts_with("handed-over ") && run.Out.ends_with(" 0\n")) << run.Out;
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_EQ(ReadFile(app / "game.exe"), "old game");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(THandoverFixture, LauncherAlreadyGoneInstallsAtOnce) {
  pid_t gone = -1;
  {
    test::TChild child({"/bin/true"});
    gone = child.Pid();
    child.Wait();
  }
  const auto run = RunProgram({ZEN_UPDATE_PROGRAM, std::to_string(gone), AppName(),
                               (app / "game.exe_").string(), (downloads / "new.cab").string()},
                              {}, {}, app);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "");
  ASSERT_TRUE(WaitForFile(marker));
  ExpectInstalled();
}

// Without a usable first argument the self-updater does nothing at all.
TEST_F(THandoverFixture, WrongFirstArgumentDoesNothing) {
  const std::vector<std::vector<std::string>> argLists = {
      {},
      {"12a", AppName(), (app / "game.exe_").string()},
      {"", AppName(), (app / "game.exe_").string()},
      {"99999999999", AppName(), (app / "game.exe_").string()},
  };
  for (const auto& args : argLists) {
    SCOPED_TRACE(args.empty() ? std::string("no arguments") : "argument 1: " + args[0]);
    std::vector<std::string> argv{ZEN_UPDATE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = RunProgram(argv, {}, {}, app);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out + run.Err, "");
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ReadFile(app / "game.exe"), "old game");
  EXPECT_FALSE(fs::exists(marker));
}

// A component that is not compressed is already what it should be: nothing to install, and the
// others are installed. Components that cannot be installed (missing, not a cabinet, cut short)
// stop the whole installation: every file stays as it was, and the application starts all the
// same.
TEST_F(THandoverFixture, BadComponentsStopTheInstallationAndAreLeftUntouched) {
  WriteFile(app / "plain.ex_", "MZ an uncompressed program");
  WriteFile(app / "plain.exe", "keep me");
  WriteFile(downloads / "broken.cab", "not a cabinet");
  const std::string good = ReadFile(app / "game.exe_");
  WriteFile(app / "cut.ex_", good.substr(0, good.size() / 2));
  WriteFile(app / "cut.exe", "old cut");
  const auto run = RunProgram({ZEN_UPDATE_PROGRAM, "0", AppName(), (app / "missing.ex_").string(),
                               (app / "plain.ex_").string(), (downloads / "broken.cab").string(),
                               (app / "cut.ex_").string(), (app / "game.exe_").string()},
                              {}, {}, app);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(app / "plain.ex_"), "MZ an uncompressed program");
  EXPECT_EQ(ReadFile(app / "plain.exe"), "keep me");
  EXPECT_EQ(ReadFile(downloads / "broken.cab"), "not a cabinet");
  EXPECT_EQ(ReadFile(app / "cut.exe"), "old cut");  // never a truncated program
  EXPECT_FALSE(fs::exists(app / "missing.exe"));
  EXPECT_EQ(ReadFile(app / "game.exe"), "old game");

  fs::remove(marker);
  const auto second = RunProgram({ZEN_UPDATE_PROGRAM, "0", AppName(), (app / "plain.ex_").string(),
                                  (app / "game.exe_").string()},
                                 {}, {}, app);
  EXPECT_EQ(second.ExitCode, 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(app / "plain.ex_"), "MZ an uncompressed program");
  EXPECT_EQ(ReadFile(app / "plain.exe"), "keep me");
  EXPECT_EQ(ReadFile(app / "game.exe"), std::string(3000, 'N') + "new game");
}

// Components are installed in order: a later one that expands to the same name wins.
TEST_F(THandoverFixture, LaterComponentOverwritesEarlier) {
  fs::create_directories(app / "second");
  WriteFile(app / "second" / "game.ex_", SzddCompress("second game", 'e'));
  WriteFile(app / "first.ex_", SzddCompress("first game", 'e'));
  const std::string secondAsGame = (app / "game.ex_").string();
  fs::copy_file(app / "second" / "game.ex_", secondAsGame);
  const auto run =
      RunProgram({ZEN_UPDATE_PROGRAM, "0", AppName(), (app / "game.exe_").string(), secondAsGame},
                 {}, {}, app);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(app / "game.exe"), "second game");
}

// A name well past the 128 characters of the original buffer is handled whole.
TEST_F(THandoverFixture, LongComponentNameIsHandledWhole) {
  const fs::path deep = app / std::string(150, 'd');
  fs::create_directories(deep);
  const std::string name = std::string(140, 'n') + ".ex_";
  WriteFile(deep / name, SzddCompress("long", 'e'));
  const auto run =
      RunProgram({ZEN_UPDATE_PROGRAM, "0", AppName(), (deep / name).string()}, {}, {}, app);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(deep / (std::string(140, 'n') + ".exe")), "long");
}

// The application's command line comes unquoted: an installation whose path holds blanks is
// started again all the same, with the arguments after its path.
TEST_F(THandoverFixture, RestartsAnApplicationInAPathWithBlanks) {
  const fs::path launcher = root.Path() / "My Games" / "Quel mar" / "launcher";
  fs::create_directories(launcher.parent_path());
  fs::copy_file(ZEN_MARKER_PROGRAM, launcher);
  const auto run =
      RunProgram({ZEN_UPDATE_PROGRAM, "0", launcher.string() + " " + marker.string() + " restarted",
                  (app / "game.exe_").string()},
                 {}, {}, app);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(marker), app.string() + "\nrestarted\n");
  EXPECT_EQ(ReadFile(app / "game.exe"), std::string(3000, 'N') + "new game");
}

// A bare application name is looked for beside the self-updater first, before the current
// directory and PATH.
TEST_F(THandoverFixture, BareApplicationNameIsFoundBesideTheSelfUpdater) {
  const fs::path temp = root.Path() / "temp";
  fs::create_directories(temp);
  fs::copy_file(ZEN_UPDATE_PROGRAM, temp / "upd.exe");
  fs::copy_file(ZEN_MARKER_PROGRAM, temp / "launcher");
  // Another program of the same name further along.
  const fs::path bin = root.Path() / "bin";
  const fs::path decoy = root.Path() / "decoy";
  fs::create_directories(bin);
  WriteFile(bin / "launcher", "#!/bin/sh\ntouch '" + decoy.string() + "'\n");
  ASSERT_EQ(::chmod((bin / "launcher").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  const auto run =
      RunProgram({(temp / "upd.exe").string(), "0", "launcher " + marker.string() + " restarted"},
                 {}, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}, app);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_TRUE(WaitForFile(marker));
  EXPECT_EQ(ReadFile(marker), app.string() + "\nrestarted\n");
  EXPECT_FALSE(fs::exists(decoy));
}

// A temporary directory on a file system mounted noexec cannot start the self-updater. Where it
// goes instead: the first of the user's own directories that is private (or can be made so)
// and lets programs start; never a shared one, and an error when there is none.
TEST(ProgramTempPath, NoexecTemporaryDirectoryFallsBackToTheUsersOwnDirectories) {
  TTempDir root;
  test::TTmpfsMount mount(root.Path() / "noexec", 8 << 20);
  if (!mount.Mounted()) GTEST_SKIP() << mount.Error();
  if (!mount.MakeNoExec()) GTEST_SKIP() << mount.Error();
  const fs::path noexec = root.Path() / "noexec";
  const fs::path cache = root.Path() / "cache", data = root.Path() / "data";
  const fs::path runtime = root.Path() / "runtime", home = root.Path() / "home";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string uid = std::to_string(::geteuid());

  struct TCase {
    const char* Name;
    std::map<std::string, std::string> Env;  // "" unsets
    std::function<void()> Prepare;
    std::string Expected;  // "" when it must be refused
  };
  const std::vector<TCase> cases = {
      {"the cache directory",
       {{"XDG_CACHE_HOME", cache.string()}, {"XDG_DATA_HOME", data.string()}},
       {},
       (cache / "zentrel").string()},
      {"the cache below HOME, levels made",
       {{"XDG_CACHE_HOME", ""}, {"HOME", home.string()}},
       {},
       (home / ".cache" / "zentrel").string()},
      {"the data directory when the cache is noexec too",
       {{"XDG_CACHE_HOME", (noexec / "cache").string()}, {"XDG_DATA_HOME", data.string()}},
       {},
       (data / "zentrel").string()},
      {"the data directory when the cache's is another user's",
       {{"XDG_CACHE_HOME", cache.string()}, {"XDG_DATA_HOME", data.string()}},
       [&] {
         fs::remove_all(cache);
         fs::create_directories(cache / "zentrel");
         ASSERT_EQ(::chown((cache / "zentrel").c_str(), 65534, 65534), 0);
       },
       (data / "zentrel").string()},
      {"the runtime directory when it is private",
       {{"XDG_CACHE_HOME", (noexec / "cache").string()},
        {"XDG_DATA_HOME", (noexec / "data").string()},
        {"XDG_RUNTIME_DIR", runtime.string()}},
       {},
       (runtime / "zentrel").string()},
      {"a runtime directory open to others is not used",
       {{"XDG_CACHE_HOME", (noexec / "cache").string()},
        {"XDG_DATA_HOME", (noexec / "data").string()},
        {"XDG_RUNTIME_DIR", runtime.string()}},
       [&] { fs::permissions(runtime, fs::perms::all, fs::perm_options::replace); },
       ""},
      {"nothing of the user's own",
       {{"XDG_CACHE_HOME", ""}, {"XDG_DATA_HOME", ""}, {"HOME", (noexec / "home").string()}},
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::map<std::string, std::string> env = {{"TMPDIR", noexec.string()}, {"XDG_RUNTIME_DIR", ""}};
    for (const auto& [name, value] : c.Env) env[name] = value;
    std::vector<std::unique_ptr<TScopedEnv>> scoped;
    for (const auto& [name, value] : env) {
      scoped.push_back(std::make_unique<TScopedEnv>(name, value));
      if (value.empty()) ::unsetenv(name.c_str());
    }
    if (c.Prepare) c.Prepare();
    TPosixSystemDirs dirs;
    EXPECT_EQ(dirs.TempPath(), (noexec / ("zentrel-" + uid)).string());
    try {
      const std::string got = dirs.ProgramTempPath();
      EXPECT_EQ(got, c.Expected);
      EXPECT_EQ(Mode(got), 0700u);
    } catch (const EPlatformError& e) {
      EXPECT_EQ(c.Expected, "") << e.what();
      EXPECT_NE(std::string(e.what()).find("noexec"), std::string::npos) << e.what();
    }
  }
}

// The whole handover with a noexec TMPDIR: the self-updater is written to the user's cache and
// runs from there; with no directory that allows it, the launcher reports the error and stays.
TEST_F(THandoverFixture, NoexecTemporaryDirectoryHandsOverFromTheUsersCacheOrStays) {
  test::TTmpfsMount mount(root.Path() / "noexec", 8 << 20);
  if (!mount.Mounted()) GTEST_SKIP() << mount.Error();
  if (!mount.MakeNoExec()) GTEST_SKIP() << mount.Error();
  const fs::path noexec = root.Path() / "noexec";
  const fs::path go = root.Path() / "go";
  const std::string comps =
      (app / "game.exe_").string() + "\" \"" + (downloads / "new.cab").string();
  {
    SCOPED_TRACE("no directory of the user's own allows programs");
    const auto run =
        RunProgram({ZEN_STANDIN_PROGRAM, app.string(), AppName(), comps, "yes", go.string()}, {},
                   {{"TMPDIR", noexec.string()},
                    {"HOME", (noexec / "home").string()},
                    {"XDG_CACHE_HOME", ""},
                    {"XDG_DATA_HOME", ""},
                    {"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(run.ExitCode, 3) << "the handover must fail, not end the launcher: " << run.Out;
    EXPECT_TRUE(run.Out.starts_with("error ")) << run.Out;
    EXPECT_NE(run.Out.find("noexec"), std::string::npos) << run.Out;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ReadFile(app / "game.exe"), "old game");
    EXPECT_FALSE(fs::exists(marker));
  }
  {
    SCOPED_TRACE("the user's cache directory");
    const fs::path cache = root.Path() / "cache";
    test::TChild launcher({ZEN_STANDIN_PROGRAM, app.string(), AppName(), comps, "yes", go.string()},
                          {{"TMPDIR", noexec.string()}, {"XDG_CACHE_HOME", cache.string()}});
    bool ok = false;
    const std::string line = launcher.ReadLine(ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(line, "handed-over " + std::to_string(launcher.Pid()) + " 1");
    WriteFile(go, "");
    EXPECT_EQ(launcher.Wait(), 0);
    ASSERT_TRUE(WaitForFile(marker));
    ExpectInstalled();
    EXPECT_EQ(Mode(cache / "zentrel"), 0700u);
    EXPECT_EQ(Mode(cache / "zentrel" / "upd.exe"), 0700u);
    EXPECT_FALSE(fs::exists(test::PrivateTempDir(noexec.string()) + "/upd.exe"));
  }
}

}  // namespace
}  // namespace zen
