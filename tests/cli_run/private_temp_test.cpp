// `netupdate run` and the per-user temporary directory: two local users sharing one TMPDIR, a
// directory planted at our private directory's place by another user, and a control file that
// lies in the temporary directory itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/blackbox.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNobody = "65534";

// The command prefix that runs a program as the second local user (uid and gid 65534), or an
// empty list with the reason in why when this machine does not allow it.
std::vector<std::string> AsSecondUser(std::string& why) {
  const std::vector<std::string> prefix = {"setpriv", std::string("--reuid=") + kNobody,
                                           std::string("--regid=") + kNobody, "--clear-groups",
                                           "--"};
  std::vector<std::string> probe = prefix;
  probe.push_back("/bin/true");
  const TRunResult r = RunProgram(probe);
  if (r.ExitCode != 0) {
    why = "cannot run a program as uid 65534 here (setpriv: " + r.Err + ")";
    return {};
  }
  return prefix;
}

struct TSharedWorld {
  TTempDir Dir;
  std::string Shared = Dir / "shared", Srv = Dir / "srv", App = Dir / "app";

  TSharedWorld() {
    // Another user must reach the published files, the installation and the shared directory.
    fs::permissions(Dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const auto& d : {Shared, Srv, App}) fs::create_directories(d);
    // Like /tmp: everyone writes, only the owner removes.
    fs::permissions(Shared, fs::perms::all | fs::perms::sticky_bit);
    for (const auto& d : {Srv, App}) {
      fs::permissions(d, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
  }

  // Writes a control file; its path as the program under test takes it.
  std::string Publish(const std::string& name, const std::string& contents) {
    WriteFile(Srv + "/" + name, contents);
    return Netupdate().Arg(Srv + "/" + name);
  }

  // Runs the program under test, as the user that the command prefix `user` names.
  TRunResult Run(const std::vector<std::string>& user, const std::string& url) {
    const TProgramUnderTest& program = Netupdate();
    std::vector<std::string> argv = user;
    const std::vector<std::string> command =
        program.Argv({"run", "--type", "file", "--url", url, "--answers", "ok"});
    argv.insert(argv.end(), command.begin(), command.end());
    TRunResult r = RunProgram(argv, {}, program.Env({{"TMPDIR", Shared}, {"LC_ALL", "C"}}), App);
    r.ExitCode = program.ExitCode(r.ExitCode);
    r.Out = program.FromOutput(r.Out);
    r.Err = program.FromOutput(r.Err);
    return r;
  }
};

uid_t Owner(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Each user's run keeps its files in its own directory inside the shared one: runs of one user
// never stand in the way of another's (a copy of the control file or a self-updater left by
// one user under a fixed name made every later run of another user fail).
TEST(PrivateTemp, TwoUsersRunOneAfterTheOtherInTheSameTmpdir) {
  ZEN_LINUX_ONLY("a second local user (setpriv) and the uid-named private directory in TMPDIR");
  std::string why;
  const std::vector<std::string> second = AsSecondUser(why);
  if (second.empty()) GTEST_SKIP() << why;
  TSharedWorld w;
  // Ends early: no update due. A run that ended early kept its copy of the control file.
  const std::string url = w.Publish("update.ini", "[update]\nnewversion=x\nlocalversion=x.exe\n");
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "this user" : "the second user");
    const TRunResult r = w.Run(first ? std::vector<std::string>{} : second, url);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("status 4 0 No new version found"), std::string::npos) << r.Out;
  }
  const std::string mine = PrivateTempDir(w.Shared);
  const std::string theirs = w.Shared + "/zentrel-" + kNobody;
  EXPECT_EQ(Owner(mine), ::geteuid());
  EXPECT_EQ(Owner(theirs), 65534u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(w.Shared)) names.push_back(e.path().string());
  std::vector<std::string> expected = {mine, theirs};
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(fs::is_empty(mine)) << "the local copy of the control file is gone";
}

// Another user who makes our private directory before our first run (open to everyone, or a
// link to a directory of theirs) gets nothing from us: the run stops with a clear error and
// writes nothing there.
TEST(PrivateTemp, ADirectoryPlantedByAnotherUserIsRefused) {
  ZEN_LINUX_ONLY(
      "a second local user (setpriv), file owners and modes, the private directory in "
      "TMPDIR");
  std::string why;
  const std::vector<std::string> second = AsSecondUser(why);
  if (second.empty()) GTEST_SKIP() << why;
  struct TCase {
    const char* Name;
    std::vector<std::string> Plant;  // run as the second user; {PLACE} and {THEIRS}
    const char* Problem;
  };
  const std::vector<TCase> cases = {
      {"a directory open to everyone",
       {"mkdir", "-m", "0777", "{PLACE}"},
       "belongs to another user (uid 65534)"},
      {"a link to their directory",
       {"ln", "-s", "{THEIRS}", "{PLACE}"},
       "is a symbolic link, not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSharedWorld w;
    const std::string place = PrivateTempDir(w.Shared);
    const std::string theirs = w.Shared + "/theirs";
    ASSERT_EQ(
        RunProgram({"setpriv", std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                    "--clear-groups", "--", "mkdir", "-m", "0777", theirs})
            .ExitCode,
        0);
    std::vector<std::string> plant = second;
    for (std::string arg : c.Plant) {
      if (arg == "{PLACE}") arg = place;
      if (arg == "{THEIRS}") arg = theirs;
      plant.push_back(arg);
    }
    ASSERT_EQ(RunProgram(plant).ExitCode, 0);
    const std::string url = w.Publish("update.ini", "[action]\nmsg=never\n");
    const TRunResult r = w.Run({}, url);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(place), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(c.Problem), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("box "), std::string::npos) << "the run went on: " << r.Out;
    EXPECT_TRUE(fs::is_empty(theirs));
    if (fs::is_directory(fs::symlink_status(place))) {
      EXPECT_TRUE(fs::is_empty(place));
    }
  }
}

// `--url {TMP}\x.ini` in file mode names the place of the local copy itself: the file is not
// copied onto itself, and it is still there, unchanged, after the run.
TEST(PrivateTemp, AControlFileInTheTemporaryDirectoryItselfIsNeitherCopiedNorDeleted) {
  ZEN_LINUX_ONLY("the uid-named private directory in TMPDIR, its mode and inode numbers");
  struct TCase {
    const char* Name;
    const char* Control;
    const char* Last;  // a line of the run's output
  };
  const std::vector<TCase> cases = {
      {"no update due", "[update]\nnewversion=x\nlocalversion=x.exe\n",
       "status 4 0 No new version found"},
      {"processed to the end", "[action]\nmsg=hello\n",
       "status 3 0 Finished processing update control file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSharedWorld w;
    const std::string own = PrivateTempDir(w.Shared);
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    const std::string control = own + "/x.ini";
    WriteFile(control, c.Control);
    struct stat before {};
    ASSERT_EQ(::stat(control.c_str(), &before), 0);
    const TRunResult r = w.Run({}, "{TMP}\\x.ini");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find(c.Last), std::string::npos) << r.Out;
    struct stat after {};
    ASSERT_EQ(::stat(control.c_str(), &after), 0) << "the publisher's file was deleted";
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was copied onto itself";
    EXPECT_EQ(ReadFile(control), c.Control);
  }
}

}  // namespace
}  // namespace zen::test
