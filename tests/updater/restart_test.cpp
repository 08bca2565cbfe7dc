// The handoff inside the launcher's process: the question, the files in the temporary directory,
// the command line, and the failures that must stop it before anything is started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "formats/cmdline.h"
#include "formats/error.h"
#include "formats/szdd.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/posix/files.h"
#include "platform/shell.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"
#include "updater/updater_resource.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TTempDir;

// Every box is answered "yes" unless a case says else.
struct TScriptedHost : test::TFakeHost {
  TScriptedHost() { Otherwise = mrYes; }
};
using TRecordingShell = test::TFakeShell;

// Every directory is the test's temporary directory.
struct TFixedDirs : test::TFakeDirs {
  explicit TFixedDirs(const std::string& temp) : TFakeDirs(temp, temp, temp) {}
};

// Wires a TNetUpdate to fakes for the host, shell and directories but to the real POSIX file
// system, so files are truly written below root while no program is started and the test is not
// ended. The platform points at its sibling members, which must outlive the engines a test builds
// from it.
struct TRestartFixture : ::testing::Test {
  TTempDir root;
  // A temporary directory with blanks in its name.
  fs::path temp = root.Path() / "my temp dir";
  // Members are initialised in the order of declaration: root gives temp, and temp gives this
  // path, so moving dirs above temp would read a path not yet constructed.
  TFixedDirs dirs{temp.string()};
  TScriptedHost host;
  TRecordingShell shell;
  TPosixFileSystem files;
  TPlatform platform;

  // The error that a restart of "/g/run" raises; nothing when it raises none.
  std::optional<EPlatformError> RestartError() {
    TNetUpdate engine(platform);
    engine.AppName = "/g/run";
    try {
      engine.RestartApplication();
    } catch (const EPlatformError& e) {
      return e;
    }
    return std::nullopt;
  }

  void SetUp() override {
    fs::create_directory(temp);
    platform.Host = &host;
    platform.Shell = &shell;
    platform.Dirs = &dirs;
    platform.Files = &files;
    platform.UpdaterResource = EmbeddedUpdater();
  }
  std::string Pid() const { return std::to_string(::getpid()); }
  // Directory iteration has no fixed order, so the names are sorted before a test compares them.
  // The iterator throws when temp is missing, so this must not be called after removing it.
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
  ASSERT_EQ(shell.Started, std::vector<std::string>{expectedLine});
  EXPECT_EQ(shell.Shows, std::vector<int>{SW_SHOW});
  EXPECT_TRUE(host.TerminateCalled);

  // upd.ex_ was expanded away; upd.exe is the program this build embedded, executable.
  EXPECT_EQ(TempNames(), std::vector<std::string>{"upd.exe"});
  const std::string updater = ReadFile(temp / "upd.exe");
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binaries.
  EXPECT_TRUE(updater == ReadFile(ZEN_EMBEDDED_UPDATER));
  const TResource resource = EmbeddedUpdater();
  const std::string packed(reinterpret_cast<const char*>(resource.Data), resource.Size);
  // In the SZDD header, byte 9 holds the last letter of the original name, which the underscore in
  // upd.ex_ replaces, and bytes 10 to 13 hold the expanded size, lowest byte first: a size of
  // 0x00012345 is stored as 45 23 01 00.
  EXPECT_EQ(static_cast<unsigned char>(packed[9]), 'e');
  EXPECT_EQ(packed.substr(10, 4), std::string({static_cast<char>(updater.size() & 0xFF),
                                               static_cast<char>((updater.size() >> 8) & 0xFF),
                                               static_cast<char>((updater.size() >> 16) & 0xFF),
                                               static_cast<char>(updater.size() >> 24)}));
  struct stat st {};
  ASSERT_EQ(::stat((temp / "upd.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "executable by its owner only";
}

// Each line read back with the self-updater's rules gives the arguments it relies on.
TEST_F(TRestartFixture, CommandLineReadsBackAsArguments) {
  const std::string exe = temp.string() + "\\upd.exe";
  struct TCase {
    const char* Name;
    std::string AppName;
    std::string AppComps;
    // The components are pasted between one pair of quotes, so a list has to bring its own inner
    // quotes: a.ex_" "b.cab becomes "a.ex_" "b.cab".
    std::string Line;
    // A final empty pair of quotes yields no argument: with no components the line splits into
    // three parts, not four.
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
    // The shell and temp are shared by all rows, so the record is emptied here, while upd.exe from
    // the row before stays and has to be replaced.
    shell.Started.clear();
    TNetUpdate engine(platform);
    engine.AppName = c.AppName;
    engine.AppComps = c.AppComps;
    engine.RestartApplication();
    ASSERT_EQ(shell.Started.size(), 1u);
    EXPECT_EQ(shell.Started[0], c.Line);
    EXPECT_EQ(SplitCommandLine(shell.Started[0]), c.Args);
  }
}

TEST_F(TRestartFixture, DeclinedHandoverDoesNothing) {
  struct TCase {
    const char* Name;
    int Answer;
    // When set, OnAppRestart refuses while Answer is mrYes, so a handover that went by the box
    // instead would go ahead and fail the row.
    bool UseHandler;
  } cases[] = {
      {"answer_no", mrNo, false},
      {"box_closed", mrCancel, false},
      {"handler_declines", mrYes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Assigning into the existing object clears the recorded boxes and the terminate flag, yet
    // keeps the address that platform.Host holds.
    host = TScriptedHost{};
    host.Otherwise = c.Answer;
    TNetUpdate engine(platform);
    engine.AppName = "/g/run";
    engine.AppComps = "/g/a.ex_";
    engine.AppUpdate = true;
    if (c.UseHandler) {
      engine.OnAppRestart = [](TNetUpdate&, bool& allow) { allow = false; };
    }
    engine.RestartApplication();
    EXPECT_TRUE(shell.Started.empty());
    EXPECT_FALSE(host.TerminateCalled);
    // An empty directory shows that the decision comes before the first file is written.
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
    // The flag arrives as true, so a handler that leaves it alone permits the handover.
    EXPECT_TRUE(allow);
  };
  engine.AppName = "/g/run";
  engine.RestartApplication();
  EXPECT_EQ(sender, &engine);
  EXPECT_TRUE(host.Boxes.empty());
  EXPECT_EQ(shell.Started.size(), 1u);
  EXPECT_TRUE(host.TerminateCalled);
}

TEST_F(TRestartFixture, StaleUpdaterIsReplaced) {
  test::WriteFile(temp / "upd.exe", "an older self-updater");
  test::WriteFile(temp / "upd.ex_", "left over");
  TNetUpdate engine(platform);
  engine.AppName = "/g/run";
  engine.RestartApplication();
  EXPECT_TRUE(ReadFile(temp / "upd.exe") == ReadFile(ZEN_EMBEDDED_UPDATER));
  EXPECT_EQ(shell.Started.size(), 1u);
}

// Nothing may start when the program does not carry a sound self-updater, or when it cannot be
// written: the launcher keeps running and reports the error.
TEST_F(TRestartFixture, FailuresStopBeforeAnythingStarts) {
  // Half of the embedded resource: the data breaks off before the size its header announces is
  // reached. The TResource in the table only points at these bytes, so the string must live as
  // long as the table.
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
    // Nothing makes the directory again, so a row that removes it has to come last.
    if (c.RemoveTemp) fs::remove_all(temp);
    const std::optional<EPlatformError> error = RestartError();
    if (error) {
      EXPECT_EQ(error->Category(), c.Category);
    } else {
      ADD_FAILURE() << "no error raised";
    }
    EXPECT_TRUE(shell.Started.empty());
    EXPECT_FALSE(host.TerminateCalled);
    // TempNames would throw on the removed directory. Where the directory still exists it must be
    // empty: a damaged resource leaves neither upd.ex_ nor a partial upd.exe behind.
    if (!c.RemoveTemp) {
      EXPECT_TRUE(TempNames().empty());
    }
  }
}

// A self-updater that does not start (WinExec reports failure) is an error: the program keeps
// running, as nothing would install the update.
TEST_F(TRestartFixture, AnUpdaterThatDoesNotStartIsAnErrorAndTheProgramStays) {
  // The fake still records the attempt, which is why Started holds one line below although no
  // program ran.
  shell.StartsFail = true;
  const std::optional<EPlatformError> error = RestartError();
  if (error) {
    const std::string text = error->what();
    EXPECT_NE(text.find("could not be started"), std::string::npos) << text;
    EXPECT_NE(text.find((temp / "upd.exe").string()), std::string::npos) << text;
  } else {
    ADD_FAILURE() << "no error raised";
  }
  EXPECT_EQ(shell.Started.size(), 1u);
  EXPECT_FALSE(host.TerminateCalled);
}

// Whatever lies at upd.ex_ or upd.exe (a pipe that would block a writer, a link to another
// file, a directory) is never written through or waited on: a stale file or pipe is replaced,
// a directory stops the handover with an error, and a link's target is never touched.
TEST_F(TRestartFixture, PlantedPipesLinksAndDirectoriesNeitherHangNorRedirectTheHandover) {
  struct TCase {
    const char* Name;
    const char* Place;
    std::function<void(const fs::path& place, const fs::path& elsewhere)> Plant;
    bool HandsOver;
  };
  const std::vector<TCase> cases = {
      {"pipe as upd.ex_", "upd.ex_",
       [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
      {"pipe as upd.exe", "upd.exe",
       [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
      {"link as upd.ex_", "upd.ex_",
       [](const fs::path& p, const fs::path& e) { fs::create_symlink(e, p); }, true},
      {"link as upd.exe", "upd.exe",
       [](const fs::path& p, const fs::path& e) { fs::create_symlink(e, p); }, true},
      {"directory as upd.exe", "upd.exe",
       [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, false},
  };
  // Lies outside temp, so emptying temp between rows does not touch it, and a write through a
  // planted link would show up as changed contents.
  const fs::path elsewhere = root.Path() / "elsewhere";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(temp);
    fs::create_directory(temp);
    test::WriteFile(elsewhere, "not ours to change");
    host = TScriptedHost{};
    shell.Started.clear();
    const fs::path place = temp / c.Place;
    c.Plant(place, elsewhere);

    // Runs on its own thread so that a blocked open shows up as a timeout; launch::async is
    // needed, as a deferred task would never become ready in wait_for. The result is the error
    // text, empty on success, and get() rethrows exceptions of other types.
    auto handover = std::async(std::launch::async, [&]() -> std::string {
      try {
        TNetUpdate engine(platform);
        engine.AppName = "/g/run";
        engine.RestartApplication();
        return "";
      } catch (const EPlatformError& e) {
        return e.what();
      }
    });
    if (handover.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the handover hangs on the pipe";
      // Let the blocked open go on, so that the test itself can end.
      const int fd = ::open(place.c_str(), O_RDONLY | O_NONBLOCK);
      // The read end has to be open by now: a writer blocked on a pipe waits for a reader, and
      // without one the future's destructor would wait forever too. Waiting here also keeps the
      // next row from resetting host and shell while the task still uses them.
      handover.wait();
      if (fd >= 0) ::close(fd);
      continue;
    }
    const std::string error = handover.get();
    EXPECT_EQ(ReadFile(elsewhere), "not ours to change");
    if (c.HandsOver) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(shell.Started.size(), 1u);
      EXPECT_TRUE(host.TerminateCalled);
      // symlink_status looks at the entry itself, so a link left in place would fail here even if
      // it led to a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp / "upd.exe")));
      EXPECT_TRUE(ReadFile(temp / "upd.exe") == ReadFile(ZEN_EMBEDDED_UPDATER));
    } else {
      EXPECT_NE(error.find("upd.exe"), std::string::npos) << error;
      EXPECT_TRUE(shell.Started.empty());
      EXPECT_FALSE(host.TerminateCalled);
    }
    // Checked for both outcomes: the packed file must go even when a directory at upd.exe stops
    // the handover. symlink_status also sees a dangling link, which fs::exists on the bare path
    // would miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "upd.ex_")));
  }
}

}  // namespace
}  // namespace zen
