// The self-updater installs all of its components or none: the real `update` program on real
// files (SZDD files made by mscompress, cabinets by gcab), a damaged or missing component, a
// read-only place and a full disk (mounts in a private mount namespace), an application that
// does not start after the update; and the transaction itself when putting a file in place
// fails part-way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/szdd.h"
#include "platform/posix/files.h"
#include "tests/support/test_files.h"
#include "tests/support/test_support.h"
#include "updater/transaction.h"
#include "updater/update_log.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::TTempDir;
using test::WriteFile;

mode_t Mode(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Everything below dir, hidden names included: each file's contents and permission bits, each
// directory as such. Two equal snapshots mean byte for byte the same files and nothing left over.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_directory()
                      ? "<directory>"
                      : ReadFile(entry.path()) + "|" + std::to_string(Mode(entry.path()));
  }
  return files;
}

// The application is a shell script that writes its version to the file named by its argument.
std::string Application(const std::string& version) {
  return "#!/bin/sh\necho " + version + " > \"$1.part\" && mv \"$1.part\" \"$1\"\n";
}

// An installation with the old application and its data, and the new application beside it as
// mscompress makes it (launcher_ expands to launcher).
struct TAllOrNothing : ::testing::Test {
  TTempDir root;
  fs::path app = root.Path() / "app";
  fs::path tmp = root.Path() / "tmp";
  fs::path staging = root.Path() / "staging";
  fs::path marker = root.Path() / "started";
  const std::string newData = std::string(5000, 'D') + "new data";

  void SetUp() override {
    for (const auto& d : {app, tmp, staging / "data"}) fs::create_directories(d);
    WriteFile(app / "launcher", Application("old"));
    ASSERT_EQ(::chmod((app / "launcher").c_str(), 0755), 0);
    WriteFile(app / "game.dat", "old game data");
    ASSERT_EQ(::chmod((app / "game.dat").c_str(), 0640), 0);
    PutCompressed(Application("new"), "launcher", app);
    WriteFile(app / "game.da_", SzddCompress(newData, 't'));
  }

  // content compressed by mscompress into dir/<name>_.
  void PutCompressed(const std::string& content, const std::string& name, const fs::path& dir) {
    WriteFile(staging / name, content);
    ASSERT_EQ(RunProgram({"mscompress", (staging / name).string()}).ExitCode, 0);
    fs::rename(staging / (name + "_"), dir / (name + "_"));
  }

  // A cabinet made by gcab of the files (stored name, contents) below staging.
  fs::path Cabinet(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> argv{"gcab", "-cz", (root.Path() / name).string()};
    for (const auto& [stored, content] : files) {
      WriteFile(staging / stored, content);
      argv.push_back(stored);
    }
    EXPECT_EQ(RunProgram(argv, {}, {}, staging).ExitCode, 0);
    return root.Path() / name;
  }

  // The self-updater's command line: nothing to wait for, the application, the components.
  std::vector<std::string> Command(const std::vector<std::string>& components) const {
    std::vector<std::string> argv{ZEN_UPDATE_PROGRAM, "0",
                                  "\"" + (app / "launcher").string() + "\" " + marker.string()};
    argv.insert(argv.end(), components.begin(), components.end());
    return argv;
  }
  void RunUpdater(const std::vector<std::string>& components) {
    const test::TRunResult run =
        RunProgram(Command(components), {}, {{"TMPDIR", tmp.string()}}, app);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out + run.Err, "");
  }
  // The version of the application that was started.
  std::string Started() const {
    if (!test::WaitForFile(marker)) return "nothing started";
    return ReadFile(marker);
  }
  std::string Log() const { return ReadFile(test::PrivateTempDir(tmp) + "/update.log"); }
};

TEST_F(TAllOrNothing, EverythingInstalledBackupsRemovedNewApplicationStarted) {
  const fs::path cab = Cabinet("new.cab", {{"readme.txt", "read me"}, {"data/level.dat", "two"}});
  RunUpdater({(app / "launcher_").string(), (app / "game.da_").string(), cab.string()});

  EXPECT_EQ(Started(), "new\n");
  EXPECT_EQ(ReadFile(app / "launcher"), Application("new"));
  EXPECT_EQ(Mode(app / "launcher"), 0755u);  // the replaced file's bits
  EXPECT_EQ(ReadFile(app / "game.dat"), newData);
  EXPECT_EQ(Mode(app / "game.dat"), 0640u);
  EXPECT_EQ(ReadFile(app / "readme.txt"), "read me");
  EXPECT_EQ(ReadFile(app / "data" / "level.dat"), "two");
  // No backup or temporary file anywhere; the components stay.
  std::vector<std::string> names;
  for (const auto& [name, _] : Snapshot(app)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"data", "data/level.dat", "game.da_", "game.dat",
                                             "launcher", "launcher_", "readme.txt"}));

  const std::string log = Log();
  EXPECT_EQ(Mode(test::PrivateTempDir(tmp) + "/update.log"), 0600u);
  for (const std::string& part :
       {(app / "launcher_").string(), (app / "game.da_").string(), cab.string(),
        std::string("kept ") + (app / "launcher").string(), std::string("removed the backup"),
        std::string("outcome: the update is installed"), std::string("started \"")}) {
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  }
}

// A component that fails, after others that staged well: nothing is replaced, everything that
// was staged (files, a directory a cabinet made) is gone, and the old application starts.
TEST_F(TAllOrNothing, AFailingLaterComponentLeavesEveryFileAsItWas) {
  const fs::path good = Cabinet("good.cab", {{"readme.txt", "read me"}, {"data/level.dat", "two"}});
  // A cabinet whose first file extracts and whose second does not: cut inside the second.
  std::string cut = ReadFile(Cabinet(
      "cut.cab", {{"data/first.txt", "first"}, {"data/second.bin", test::RandomBytes(200000, 7)}}));
  cut.resize(cut.size() * 3 / 4);
  WriteFile(root.Path() / "cut.cab", cut);
  const std::string damaged = SzddCompress(newData, 't').substr(0, 600);
  WriteFile(root.Path() / "damaged.da_", damaged);

  struct TCase {
    const char* Name;
    std::string Component;
  } cases[] = {
      {"damaged SZDD", (root.Path() / "damaged.da_").string()},
      {"missing", (app / "missing.da_").string()},
      {"cabinet that fails midway", (root.Path() / "cut.cab").string()},
      {"not a cabinet", (root.Path() / "damaged.da_").string() + ".cab"},
  };
  WriteFile(root.Path() / "damaged.da_.cab", "not a cabinet");
  const auto before = Snapshot(app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(marker);
    RunUpdater({(app / "launcher_").string(), good.string(), c.Component});
    EXPECT_EQ(Started(), "old\n");
    EXPECT_EQ(Snapshot(app), before);
    const std::string log = Log();
    EXPECT_NE(log.find("component " + c.Component), std::string::npos) << log;
    EXPECT_NE(log.find("FAILED"), std::string::npos) << log;
    EXPECT_NE(log.find("the update is NOT installed"), std::string::npos) << log;
  }
}

// The update is in place but its application does not start: every file is restored from its
// backup, the new ones removed, and the old application is started instead.
TEST_F(TAllOrNothing, AnUpdateWhoseApplicationDoesNotStartIsUndone) {
  PutCompressed("this is no program\n", "launcher", app);
  const fs::path cab = Cabinet("new.cab", {{"data/level.dat", "two"}});
  const auto before = Snapshot(app);
  RunUpdater({(app / "launcher_").string(), (app / "game.da_").string(), cab.string()});
  EXPECT_EQ(Started(), "old\n");
  EXPECT_EQ(Snapshot(app), before);
  const std::string log = Log();
  for (const char* part : {"FAILED: cannot start", "restored ", "removed the new file",
                           "removed the directory", "started the earlier application"}) {
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  }
}

// Whatever lies under the log's name (a link to another file, a pipe, an earlier log) is
// replaced, never followed or written through; a directory there only means no log.
TEST_F(TAllOrNothing, TheLogIsMadeNewAndNothingPlantedUnderItsNameIsFollowed) {
  const fs::path own = test::PrivateTempDir(tmp.string());
  fs::create_directories(own);
  fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path log = own / "update.log", elsewhere = root.Path() / "elsewhere";
  struct TCase {
    const char* Name;
    std::function<void()> Plant;
    bool Logged;
  };
  const std::vector<TCase> cases = {
      {"an earlier log", [&] { WriteFile(log, "the earlier run\n"); }, true},
      {"a link to another file", [&] { fs::create_symlink(elsewhere, log); }, true},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, true},
      {"a directory", [&] { fs::create_directories(log / "inside"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(log);
    WriteFile(elsewhere, "not the log");
    fs::remove(marker);
    c.Plant();
    RunUpdater({(app / "game.da_").string()});
    EXPECT_EQ(Started(), "old\n");
    EXPECT_EQ(ReadFile(app / "game.dat"), newData);  // the run goes on with or without a log
    EXPECT_EQ(ReadFile(elsewhere), "not the log");
    if (c.Logged) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
      EXPECT_EQ(Mode(log), 0600u);
      const std::string text = ReadFile(log);
      EXPECT_EQ(text.find("the earlier run"), std::string::npos);
      EXPECT_NE(text.find("outcome: the update is installed"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(fs::is_directory(log));
    }
    WriteFile(app / "game.dat", "old game data");
  }
}

// A private mount namespace (unshare --mount) in which setup makes its mounts before the
// self-updater runs; the mounts end with it. Skips the test when they cannot be made.
struct TAllOrNothingMounted : TAllOrNothing {
  void SetUp() override {
    TAllOrNothing::SetUp();
    const fs::path probe = root.Path() / "probe";
    fs::create_directories(probe);
    const test::TRunResult run =
        RunProgram({"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                    "mount -t tmpfs -o size=64k tmpfs \"$0\"", probe.string()});
    if (run.ExitCode != 0) {
      GTEST_SKIP() << "no private mount namespace with a tmpfs here (needs root, or "
                      "CAP_SYS_ADMIN, and unshare): "
                   << run.Err;
    }
  }
  // Runs the self-updater after setup (shell commands, in the application directory), then
  // after. Setup failing is a failure of the test, not a skip: the probe showed it can work.
  void RunMounted(const std::string& setup, const std::vector<std::string>& components,
                  const std::string& after = "") {
    std::vector<std::string> argv{"unshare",
                                  "--mount",
                                  "--propagation",
                                  "private",
                                  "--",
                                  "sh",
                                  "-c",
                                  "set -e\n" + setup + "\n\"$@\"\n" + after,
                                  "sh"};
    for (const std::string& a : Command(components)) argv.push_back(a);
    const test::TRunResult run = RunProgram(argv, {}, {{"TMPDIR", tmp.string()}}, app);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out + run.Err, "");
  }
};

TEST_F(TAllOrNothingMounted, AReadOnlyTargetLeavesEveryFileAsItWas) {
  fs::create_directories(app / "ro");
  WriteFile(app / "ro" / "level.dat", "old level");
  WriteFile(app / "ro" / "level.da_", SzddCompress("new level", 't'));
  const auto before = Snapshot(app);
  RunMounted("mount --bind ro ro && mount -o remount,bind,ro ro",
             {(app / "launcher_").string(), (app / "game.da_").string(),
              (app / "ro" / "level.da_").string()});
  EXPECT_EQ(Started(), "old\n");
  EXPECT_EQ(Snapshot(app), before);
  EXPECT_NE(Log().find("the update is NOT installed"), std::string::npos) << Log();
}

// The installation on a small disk that the second component's expansion fills: nothing is
// replaced, nothing is left, the old application starts. The disk is gone with the namespace,
// so its contents are copied out afterwards.
TEST_F(TAllOrNothingMounted, AFullDiskLeavesEveryFileAsItWas) {
  WriteFile(app / "big.da_", SzddCompress(std::string(2 << 20, 'B'), 't'));
  ASSERT_LT(fs::file_size(app / "big.da_"), 300u << 10);
  const fs::path seed = root.Path() / "seed", after = root.Path() / "after";
  fs::rename(app, seed);
  fs::create_directories(app);
  fs::create_directories(after);
  RunMounted(
      "mount -t tmpfs -o size=1m tmpfs \"" + app.string() + "\"\ncp -a \"" + seed.string() +
          "/.\" \"" + app.string() + "/\"\ncd \"" + app.string() + "\"",
      {(app / "launcher_").string(), (app / "game.da_").string(), (app / "big.da_").string()},
      "cp -a \"" + app.string() + "/.\" \"" + after.string() + "/\"");
  EXPECT_EQ(Started(), "old\n");
  EXPECT_EQ(Snapshot(after), Snapshot(seed));
  EXPECT_NE(Log().find("the update is NOT installed"), std::string::npos) << Log();
}

// A file system on which the n-th rename fails, as a disk may refuse one.
class TFailingRename : public test::TForwardingFileSystem {
 public:
  TFailingRename(IFileSystem& inner, int failAt) : TForwardingFileSystem(inner), failAt_(failAt) {}
  TStatus Rename(const std::string& from, const std::string& to) override {
    if (++count_ == failAt_) return test::SystemError("Cannot rename " + from, EIO);
    return Inner().Rename(from, to);
  }

 private:
  int failAt_;
  int count_ = 0;
};

// Putting the files in place fails at each rename in turn (the backups of a.dat and b.dat, the
// three files): whatever was already replaced is restored and nothing is left.
TEST(InstallTransaction, ARenameThatFailsPartWayRestoresEveryFile) {
  for (int failAt = 1; failAt <= 5; ++failAt) {
    SCOPED_TRACE("rename " + std::to_string(failAt) + " fails");
    TTempDir dir;
    WriteFile(dir.Path() / "a.dat", "old a");
    WriteFile(dir.Path() / "b.dat", "old b");
    for (const char* name : {"a", "b", "c"}) {
      WriteFile(dir.Path() / (std::string(name) + ".da_"),
                SzddCompress(std::string("new ") + name, 't'));
    }
    const auto before = Snapshot(dir.Path());
    TPosixFileSystem real;
    TFailingRename files(real, failAt);
    updater::TUpdateLog noLog;
    updater::TInstallTransaction transaction(files, noLog);
    for (const char* name : {"a", "b", "c"}) {
      ASSERT_TRUE(transaction.Stage(dir / (std::string(name) + ".da_")));
    }
    EXPECT_FALSE(transaction.Commit());
    EXPECT_FALSE(transaction.Installed());
    EXPECT_EQ(Snapshot(dir.Path()), before);
  }
}

}  // namespace
}  // namespace zen
