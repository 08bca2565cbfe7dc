#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "tests/files/file_cases.h"
#include "tests/support/test_files.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

TPosixFileSystem files;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(AtomicFileWriter, UncommittedFileLeavesTargetAndDirectoryAsTheyWere) {
  ExpectUncommittedFilesLeaveTheTarget(files);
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
    TAtomicFileWriter writer(files);
    ASSERT_TRUE(Succeeded(writer.Create(
        target, "tmp",
        {.KeepPermissions = row.keep, .Sync = true, .Permissions = row.permissions})));
    if (row.permissions != 0) {
      EXPECT_EQ(ModeOf(writer.TempPath()), row.expected);
    }
    ASSERT_TRUE(Succeeded(writer.Write("new", 3)));
    ASSERT_TRUE(Succeeded(writer.SetLastWriteTime(946684800)));  // 2000-01-01 00:00:00 UTC
    ASSERT_TRUE(Succeeded(writer.Commit()));
    EXPECT_FALSE(writer.Open());
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(ModeOf(target), row.expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 946684800);
    EXPECT_EQ(NameSet(dir.Path()), std::set<std::string>{"prog"});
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
    TAtomicFileWriter writer(files);
    ASSERT_TRUE(Succeeded(writer.Create(target, "part", {.KeepPermissions = true, .Sync = false})));
    ASSERT_TRUE(Succeeded(writer.Write("new", 3)));
    ASSERT_TRUE(Succeeded(writer.Commit()));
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

TEST(AtomicFileWriter, FirstCreateInADirectoryRemovesStaleFilesOfEndedProcesses) {
  TChild running({"sleep", "60"});
  ExpectStaleFilesOfEndedProcessesRemoved(files, std::to_string(EndedProcessId()),
                                          std::to_string(running.Pid()), true);
  running.Kill();
}

TEST(AtomicFileWriter, FailuresReportAndLeaveNothingBehind) {
  TTempDir dir;
  TAtomicFileWriter writer(files);
  // No directory to create the temporary file in, and a path that names no file.
  const TStatus missing = writer.Create(dir / "missing/file");
  EXPECT_FALSE(missing.Ok());
  EXPECT_EQ(missing.SystemCode(), ENOENT);
  EXPECT_EQ(missing.Category(), ecInOut);
  EXPECT_EQ(missing.Message(), "Cannot create a temporary file beside \"" + dir / "missing/file" +
                                   "\": " + std::strerror(ENOENT) + ".");
  EXPECT_FALSE(writer.Create(dir.Path().string() + "/").Ok());
  EXPECT_FALSE(writer.Commit().Ok());  // nothing open

  // A directory under the target name: the data is complete, only the replacement fails.
  fs::create_directory(dir.Path() / "target");
  WriteFile(dir.Path() / "target" / "inside", "kept");
  ASSERT_TRUE(Succeeded(writer.Create(dir / "target")));
  ASSERT_TRUE(Succeeded(writer.Write("x", 1)));
  const TStatus replaced = writer.Commit();
  EXPECT_FALSE(replaced.Ok());
  EXPECT_EQ(replaced.SystemCode(), EISDIR);
  EXPECT_TRUE(writer.ReplaceFailed());
  EXPECT_EQ(ReadFile(dir.Path() / "target" / "inside"), "kept");
  EXPECT_EQ(NameSet(dir.Path()), std::set<std::string>{"target"});
}

TEST(AtomicFileWriter, TemporaryNameFitsBesideAMaximalName) {
  TTempDir dir;
  const std::string target = dir / std::string(255, 'n');
  TAtomicFileWriter writer(files);
  ASSERT_TRUE(Succeeded(writer.Create(target)));
  ASSERT_TRUE(Succeeded(writer.Write("x", 1)));
  ASSERT_TRUE(Succeeded(writer.Commit()));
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
  TFileHandle read;
  const TStatus opened = files.OpenForReading(dir / "in", flFollow, read);
  TAtomicFileWriter writer(files);
  const TStatus created = writer.Create(dir / "out");
  const TFileId readId = read.Id();
  const TFileId writeId = writer.Id();
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  ASSERT_TRUE(Succeeded(opened));
  ASSERT_TRUE(Succeeded(created));
  EXPECT_GT(readId, 2);
  EXPECT_GT(writeId, 2);
  char buffer[8] = {};
  std::size_t count = 0;
  ASSERT_TRUE(Succeeded(read.Read(buffer, sizeof buffer, count)));
  EXPECT_EQ(count, 4u);
}

TEST(FileHandle, OpeningRefusesWhatItMustNotFollowOrBlockOn) {
  TTempDir dir;
  WriteFile(dir / "file", "data");
  fs::create_symlink(dir / "file", dir.Path() / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.Path() / "sub");

  TFileHandle file;
  EXPECT_TRUE(Succeeded(files.OpenForReading(dir / "link", flFollow, file)));
  const TStatus link = files.OpenForReading(dir / "link", flNoFollow, file);
  EXPECT_EQ(link.SystemCode(), ELOOP) << link.Message();
  ASSERT_TRUE(Succeeded(files.OpenForReading(dir / "file", flNoFollow, file)));
  EXPECT_TRUE(file.IsRegularFile());
  // A FIFO without a writer would block an ordinary open.
  EXPECT_FALSE(files.OpenRegularFileForReading(dir / "fifo", file).Ok());
  EXPECT_FALSE(files.OpenRegularFileForReading(dir / "sub", file).Ok());
  ASSERT_TRUE(Succeeded(files.OpenRegularFileForReading(dir / "file", file)));
  ExpectSeekingAndReading(file);

  // A planted link is not written through.
  TFileHandle created;
  EXPECT_FALSE(files.CreateNoFollow(dir / "link", created).Ok());
  EXPECT_EQ(ReadFile(dir / "file"), "data");
  ASSERT_TRUE(Succeeded(files.CreateNoFollow(dir / "new", created)));
  EXPECT_TRUE(created.IsOwnedByCurrentUser());
  ASSERT_TRUE(Succeeded(created.Write("abc", 3)));
  TFileInfo info;
  ASSERT_TRUE(Succeeded(created.Query(info)));
  EXPECT_EQ(info.Size, 3u);
  EXPECT_TRUE(Succeeded(created.Close()));
  EXPECT_TRUE(Succeeded(created.Close()));   // closing twice is harmless
  EXPECT_FALSE(created.Write("x", 1).Ok());  // a closed handle refuses, never crashes
}

// CreateNew never opens what is there already, whatever it is.
TEST(FileHandle, CreateNewRefusesAnythingAlreadyThere) {
  TTempDir dir;
  WriteFile(dir / "file", "old");
  fs::create_symlink(dir / "elsewhere", dir.Path() / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  TFileHandle file;
  for (const char* name : {"file", "dangling", "fifo"}) {
    const TStatus status = files.CreateNew(dir / name, 0600, file);
    EXPECT_EQ(status.SystemCode(), EEXIST) << name << ": " << status.Message();
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere"));
  EXPECT_EQ(ReadFile(dir / "file"), "old");
  ASSERT_TRUE(Succeeded(files.CreateNew(dir / "new", 0600, file)));
  EXPECT_EQ(ModeOf(dir / "new") & 0077, 0u);
}

TEST(FilePaths, QueriesAndDirectoryLevels) {
  TTempDir dir;
  WriteFile(dir / "writable", "w");
  WriteFile(dir / "readonly", "r");
  ASSERT_EQ(::chmod((dir / "readonly").c_str(), 0444), 0);
  fs::create_symlink(dir / "readonly", dir.Path() / "link");
  fs::create_directory(dir.Path() / "sub");
  ExpectPathQueries(files, dir,
                    {
                        {"missing", false, false, std::nullopt},
                        {"writable", false, false, ModeOf(dir / "writable") & 0777},
                        {"readonly", true, false, 0444},
                        // the link is replaced, not the file it points to
                        {"link", false, false, std::nullopt},
                        {"sub", true, true, std::nullopt},
                    });
  EXPECT_TRUE(files.IsSameFile(dir / "link", dir / "readonly"));
  EXPECT_FALSE(files.IsSameFile(dir / "writable", dir / "readonly"));
  EXPECT_FALSE(files.IsSameFile(dir / "missing", dir / "missing"));

  ExpectDirectoryLevelsAndRemoval(files, dir, "a/b", {EEXIST, ENOENT, std::strerror(ENOENT)});
}

}  // namespace
}  // namespace zen::test
