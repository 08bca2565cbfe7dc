#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// An unfinished file never reaches the target and leaves nothing behind, however it ends.
TEST(AtomicFileWriter, UncommittedFileLeavesTargetAndDirectoryAsTheyWere) {
  struct TRow {
    const char* name;
    void (*end)(TAtomicFileWriter&);
  };
  const TRow rows[] = {
      {"abort", [](TAtomicFileWriter& w) { w.Abort(); }},
      {"abort twice", [](TAtomicFileWriter& w) { w.Abort(), w.Abort(); }},
      {"destroyed", [](TAtomicFileWriter&) {}},
      {"created again for another target",
       [](TAtomicFileWriter& w) {
         ASSERT_TRUE(w.Create(w.TempPath() + "-other"));
         w.Abort();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    WriteFile(dir / "target", "old");
    {
      TAtomicFileWriter writer;
      ASSERT_TRUE(writer.Create(dir / "target", "part"));
      EXPECT_EQ(fs::path(writer.TempPath()).filename().string().rfind(".target.part-", 0), 0u);
      ASSERT_TRUE(writer.Write("new data", 8));
      row.end(writer);
    }
    EXPECT_EQ(ReadFile(dir / "target"), "old");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"target"});
  }
}

TEST(AtomicFileWriter, CommitReplacesTheTargetWithTheRequestedPermissionBits) {
  struct TRow {
    const char* name;
    bool existing;
    bool keep;
    unsigned permissions;  // TAtomicWriteOptions::Permissions
    unsigned expected;
  };
  const TRow rows[] = {
      {"kept from the replaced file", true, true, 0, 0750},
      {"default when asked not to keep", true, false, 0, 0644},
      {"default for a new file", false, true, 0, 0644},
      // Exact bits (the user store's 0600) win over the replaced file's and over the umask, and
      // the temporary file has them before any data is in it.
      {"exact bits in place of the replaced file's", true, true, 0600, 0600},
      {"exact bits that the umask would cut", false, false, 0662, 0662},
  };
  const mode_t oldMask = ::umask(022);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string target = dir / "prog";
    if (row.existing) {
      WriteFile(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
    }
    TAtomicFileWriter writer;
    ASSERT_TRUE(
        writer.Create(target, "tmp",
                      {.KeepPermissions = row.keep, .Sync = true, .Permissions = row.permissions}));
    if (row.permissions != 0) {
      EXPECT_EQ(ModeOf(writer.TempPath()), row.expected);
    }
    ASSERT_TRUE(writer.Write("new", 3));
    ASSERT_TRUE(writer.SetLastWriteTime(946684800));  // 2000-01-01 00:00:00 UTC
    ASSERT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.Open());
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), row.expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 946684800);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"prog"});
  }
  ::umask(oldMask);
}

// Only the read, write and execute bits of the replaced file itself pass to the new file: a
// set-user-id program replaced by a download must not stay set-user-id, and a link at the
// target is replaced without its target's bits being looked at (or its target touched).
TEST(AtomicFileWriter, KeptPermissionsAreTheRwxBitsOfTheReplacedFileItself) {
  struct TRow {
    const char* name;
    unsigned oldMode;
    bool link;  // the target is a link to a file of oldMode
    unsigned expected;
  };
  const TRow rows[] = {
      {"set-user-id dropped", 04755, false, 0755},
      {"set-group-id dropped", 02750, false, 0750},
      {"all special bits dropped", 07777, false, 0777},
      {"sticky bit dropped", 01640, false, 0640},
      {"a link: default bits, not those of its target", 04700, true, 0644},
  };
  const mode_t oldMask = ::umask(022);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string target = dir / "prog";
    const std::string real = dir / "real";
    WriteFile(row.link ? real : target, "old");
    ASSERT_EQ(::chmod((row.link ? real : target).c_str(), row.oldMode), 0);
    if (row.link) fs::create_symlink(real, target);
    TAtomicFileWriter writer;
    ASSERT_TRUE(writer.Create(target, "part", {.KeepPermissions = true, .Sync = false}));
    ASSERT_TRUE(writer.Write("new", 3));
    ASSERT_TRUE(writer.Commit());
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), row.expected);
    if (row.link) {
      EXPECT_EQ(ReadFile(real), "old");
      EXPECT_EQ(ModeOf(real), row.oldMode);
    }
  }
  ::umask(oldMask);
}

// The id of a process that has ended (and been reaped).
pid_t EndedProcessId() {
  TChild child({"true"});
  EXPECT_EQ(child.Wait(), 0);
  return child.Pid();
}

// A killed writer leaves its temporary file; the next process that writes into the directory
// removes it, and only it: files of a running process, names of other programs, links and
// directories stay.
TEST(AtomicFileWriter, FirstCreateInADirectoryRemovesStaleFilesOfEndedProcesses) {
  TTempDir dir;
  const std::string dead = std::to_string(EndedProcessId());
  TChild running({"sleep", "60"});
  const std::string alive = std::to_string(running.Pid());
  WriteFile(dir / "outside", "not ours");
  const std::vector<std::string> stale = {
      ".game.dat.part-" + dead + "-0",
      ".a.b-c.cab-" + dead + "-17",
      ".game.exe.tmp-" + dead + "-3",
  };
  const std::set<std::string> kept = {
      "game.dat",
      ".game.dat.part-" + alive + "-0",  // its process is running
      ".game.dat.part-" + dead + "-x",   // not our form of name
      ".game.dat.other-" + dead + "-0",  // not one of our tags
      "game.dat.part-" + dead + "-0",    // not hidden
      ".part-" + dead + "-0",            // no name before the tag
      ".link.part-" + dead + "-0",       // a link is never followed nor removed
      ".dir.part-" + dead + "-0",        // nor is a directory
      "outside",
  };
  for (const auto& name : stale) WriteFile(dir / name, "partial");
  for (const auto& name : kept) {
    if (name.rfind(".link.", 0) == 0) {
      fs::create_symlink(dir / "outside", dir / name);
    } else if (name.rfind(".dir.", 0) == 0) {
      fs::create_directory(dir / name);
    } else if (name != "outside") {
      WriteFile(dir / name, "kept");
    }
  }

  TAtomicFileWriter writer;
  ASSERT_TRUE(writer.Create(dir / "game.dat", "part"));
  std::set<std::string> expected = kept;
  expected.insert(fs::path(writer.TempPath()).filename().string());
  EXPECT_EQ(Names(dir.Path()), expected);
  EXPECT_EQ(ReadFile(dir / "outside"), "not ours");
  writer.Abort();
  running.Kill();
}

TEST(AtomicFileWriter, FailuresReportAndLeaveNothingBehind) {
  TTempDir dir;
  TAtomicFileWriter writer;
  // No directory to create the temporary file in, and a path that names no file.
  EXPECT_FALSE(writer.Create(dir / "missing/file"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(writer.Create(dir.Path().string() + "/"));
  EXPECT_FALSE(writer.Commit());  // nothing open

  // A directory under the target name: the data is complete, only the replacement fails.
  fs::create_directory(dir.Path() / "target");
  WriteFile(dir.Path() / "target" / "inside", "kept");
  ASSERT_TRUE(writer.Create(dir / "target"));
  ASSERT_TRUE(writer.Write("x", 1));
  EXPECT_FALSE(writer.Commit());
  EXPECT_TRUE(writer.ReplaceFailed());
  EXPECT_EQ(ReadFile(dir.Path() / "target" / "inside"), "kept");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"target"});
}

TEST(AtomicFileWriter, TemporaryNameFitsBesideAMaximalName) {
  TTempDir dir;
  const std::string target = dir / std::string(255, 'n');
  TAtomicFileWriter writer;
  ASSERT_TRUE(writer.Create(target)) << std::strerror(errno);
  ASSERT_TRUE(writer.Write("x", 1));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(ReadFile(target), "x");
}

// With standard input closed, the system would hand out descriptor 0, which the cabinet
// library reads as "no file".
TEST(FileHandle, NeverTakesTheNumberOfAClosedStandardStream) {
  TTempDir dir;
  WriteFile(dir / "in", "data");
  const int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  TFileHandle read = OpenFileForReading(dir / "in");
  TAtomicFileWriter writer;
  const bool created = writer.Create(dir / "out");
  const int readId = read.Id();
  const int writeId = writer.Id();
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  ASSERT_TRUE(read.Valid());
  ASSERT_TRUE(created);
  EXPECT_GT(readId, 2);
  EXPECT_GT(writeId, 2);
  char buffer[8] = {};
  EXPECT_EQ(read.Read(buffer, sizeof buffer), 4);
}

TEST(FileHandle, OpeningRefusesWhatItMustNotFollowOrBlockOn) {
  TTempDir dir;
  WriteFile(dir / "file", "data");
  fs::create_symlink(dir / "file", dir.Path() / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.Path() / "sub");

  EXPECT_TRUE(OpenFileForReading(dir / "link").Valid());
  EXPECT_FALSE(OpenFileForReading(dir / "link", flNoFollow).Valid());
  EXPECT_TRUE(OpenFileForReading(dir / "file", flNoFollow).IsRegularFile());
  // A FIFO without a writer would block an ordinary open.
  EXPECT_FALSE(OpenRegularFileForReading(dir / "fifo").Valid());
  EXPECT_FALSE(OpenRegularFileForReading(dir / "sub").Valid());
  TFileHandle file = OpenRegularFileForReading(dir / "file");
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(file.Seek(2, 0), 2);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer), "ta");
  EXPECT_EQ(file.Seek(0, 7), -1);

  // A planted link is not written through.
  EXPECT_FALSE(CreateFileNoFollow(dir / "link").Valid());
  EXPECT_EQ(ReadFile(dir / "file"), "data");
  TFileHandle created = CreateFileNoFollow(dir / "new");
  ASSERT_TRUE(created.Valid());
  EXPECT_TRUE(created.IsOwnedByCurrentUser());
  ASSERT_TRUE(created.Write("abc", 3));
  uint64_t size = 0;
  ASSERT_TRUE(created.Size(size));
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(created.Close());
  EXPECT_TRUE(created.Close());  // closing twice is harmless
}

TEST(FilePaths, QueriesAndDirectoryLevels) {
  TTempDir dir;
  WriteFile(dir / "writable", "w");
  WriteFile(dir / "readonly", "r");
  ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0444), 0);
  fs::create_symlink(dir / "readonly", dir.Path() / "link");
  fs::create_directory(dir.Path() / "sub");
  struct TRow {
    const char* name;
    bool isProtected;
    bool isDirectory;
  };
  const TRow rows[] = {
      {"missing", false, false}, {"writable", false, false}, {"readonly", true, false},
      {"link", false, false},  // the link is replaced, not the file it points to
      {"sub", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsWriteProtected(dir / row.name), row.isProtected);
    EXPECT_EQ(IsDirectory(dir / row.name), row.isDirectory);
  }

  EXPECT_TRUE(CreateDirectoryLevel(dir / "new"));
  EXPECT_TRUE(IsDirectory(dir / "new"));
  EXPECT_FALSE(CreateDirectoryLevel(dir / "new"));  // exists already
  EXPECT_FALSE(CreateDirectoryLevel(dir / "a/b"));  // one level only
  EXPECT_TRUE(RemoveFile(dir / "writable"));
  EXPECT_FALSE(RemoveFile(dir / "writable"));
  EXPECT_FALSE(RemoveFile(dir / "sub"));
  EXPECT_TRUE(IsDirectory(dir / "sub"));
}

}  // namespace
}  // namespace zen::test
