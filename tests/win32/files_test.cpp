// The file service on Windows' own functions: what the POSIX file tests check that has a meaning
// here, and the failures that only this system has (a target held open without sharing).
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/win32/wide.h"
#include "tests/files/file_cases.h"
#include "tests/support/test_support.h"
#include "tests/win32/test_child.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

TWin32FileSystem files;

DWORD AttributesOf(const std::string& path) {
  return GetFileAttributesW(Utf8ToWide(path).c_str());
}

void MakeReadOnly(const std::string& path) {
  ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

// Whether this system keeps a read-only file from being written. Wine run by root does not: its
// files are the host's, and root may write any of them.
bool ReadOnlyIsEnforced(const std::string& path) {
  const HANDLE h =
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;
  CloseHandle(h);
  return false;
}

// Every way a write can fail keeps the earlier file and leaves no temporary file: nothing where
// the temporary file would go, a directory in the target's place, a target held open without
// sharing, a read-only target.
TEST(Win32Files, FailedWritesKeepTheEarlierFileAndLeaveNoTemporaryFile) {
  struct TRow {
    const char* name;
    std::function<HANDLE(const TTempDir& dir)> plant;  // a handle to close at the end, or null
    bool createFails;
    std::set<std::string> names;  // what the directory holds afterwards
  };
  const TRow rows[] = {
      {"a missing directory", [](const TTempDir&) -> HANDLE { return nullptr; }, true, {"target"}},
      {"a directory in the way",
       [](const TTempDir& dir) -> HANDLE {
         fs::remove(dir.Path() / "target");
         fs::create_directory(dir.Path() / "target");
         WriteFile(dir.Path() / "target" / "inside", "old");
         return nullptr;
       },
       false,
       {"target"}},
      {"a target open without sharing",
       [](const TTempDir& dir) -> HANDLE {
         return CreateFileW((dir.Path() / "target").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
       },
       false,
       {"target"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    WriteFile(dir / "target", "old");
    const HANDLE held = row.plant(dir);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string target = row.createFails ? dir / "missing\\target" : dir / "target";
    TAtomicFileWriter writer(files);
    const TStatus created = writer.Create(target, "part");
    if (row.createFails) {
      EXPECT_EQ(created.SystemCode(), ERROR_PATH_NOT_FOUND) << created.Message();
      EXPECT_EQ(created.Message(), "Cannot create a temporary file beside \"" + target +
                                       "\": " + SystemErrorText(ERROR_PATH_NOT_FOUND) + ".");
    } else {
      ASSERT_TRUE(Succeeded(created));
      ASSERT_TRUE(Succeeded(writer.Write("new", 3)));
      const TStatus committed = writer.Commit();
      EXPECT_FALSE(committed.Ok());
      EXPECT_NE(committed.SystemCode(), 0);
      EXPECT_TRUE(writer.ReplaceFailed());
    }
    if (held != nullptr) CloseHandle(held);
    const bool directory = fs::is_directory(dir.Path() / "target");
    EXPECT_EQ(ReadFile(directory ? dir.Path() / "target" / "inside" : dir.Path() / "target"),
              "old");
    EXPECT_EQ(NameSet(dir.Path()), row.names);
  }
}

// A read-only file is write protected; replacing it ends whole: the system refuses it and the
// earlier file stays, or (where the read-only attribute binds nobody) the new one is in place.
// Either way no temporary file is left.
TEST(Win32Files, AReadOnlyTargetIsProtectedAndNeverHalfReplaced) {
  TTempDir dir;
  const std::string target = dir / "target";
  WriteFile(target, "old");
  MakeReadOnly(target);
  EXPECT_TRUE(files.IsWriteProtected(target));
  const bool enforced = ReadOnlyIsEnforced(target);
  TAtomicFileWriter writer(files);
  ASSERT_TRUE(Succeeded(writer.Create(target, "part", {.KeepPermissions = false})));
  ASSERT_TRUE(Succeeded(writer.Write("new", 3)));
  const TStatus committed = writer.Commit();
  EXPECT_EQ(committed.Ok(), !enforced) << committed.Message();
  EXPECT_EQ(ReadFile(target), enforced ? "old" : "new");
  EXPECT_EQ(NameSet(dir.Path()), std::set<std::string>{"target"});
}

TEST(Win32Files, UncommittedFilesLeaveTargetAndDirectoryAsTheyWere) {
  ExpectUncommittedFilesLeaveTheTarget(files);
}

// The new file replaces the target with its last-write time and the read-only attribute that
// stands for "no write bit" (from its creation on when the bits are given exactly).
TEST(Win32Files, CommitReplacesTheTargetWithTimeAndAttributes) {
  struct TRow {
    const char* name;
    bool existing;
    unsigned permissions;  // TAtomicWriteOptions::Permissions
    bool readOnly;
  };
  const TRow rows[] = {
      {"a new file", false, 0, false},
      {"an existing file", true, 0, false},
      {"exact bits with a write bit", true, 0600, false},
      {"exact bits without a write bit", false, 0444, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string target = dir / "prog.exe";
    if (row.existing) WriteFile(target, "old");
    TAtomicFileWriter writer(files);
    ASSERT_TRUE(Succeeded(writer.Create(target, "tmp", {.Permissions = row.permissions})));
    EXPECT_EQ((AttributesOf(writer.TempPath()) & FILE_ATTRIBUTE_READONLY) != 0, row.readOnly);
    ASSERT_TRUE(Succeeded(writer.Write("new", 3)));
    ASSERT_TRUE(Succeeded(writer.SetLastWriteTime(946684800)));  // 2000-01-01 00:00:00 UTC
    ASSERT_TRUE(Succeeded(writer.Commit()));
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ((AttributesOf(target) & FILE_ATTRIBUTE_READONLY) != 0, row.readOnly);
    EXPECT_EQ(files.RegularFilePermissions(target), row.readOnly ? 0444u : 0644u);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(Utf8ToWide(target).c_str(), GetFileExInfoStandard, &data));
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(ticks / 10000000u, 946684800u + 11644473600u);
    EXPECT_EQ(NameSet(dir.Path()), std::set<std::string>{"prog.exe"});
  }
}

// Names beyond the system's MAX_PATH: a long directory and a long name in it.
TEST(Win32Files, PathsBeyondMaxPathAreWrittenAndRead) {
  TTempDir dir;
  const fs::path deep = dir.Path() / std::string(120, 'd') / std::string(120, 'e');
  ASSERT_TRUE(Succeeded(files.CreateDirectoryLevel((dir.Path() / std::string(120, 'd')).string())));
  ASSERT_TRUE(Succeeded(files.CreateDirectoryLevel(deep.string())));
  const std::string target = (deep / std::string(240, 'n')).string();
  ASSERT_GT(target.size(), 400u);
  TAtomicFileWriter writer(files);
  ASSERT_TRUE(Succeeded(writer.Create(target)));
  ASSERT_TRUE(Succeeded(writer.Write("x", 1)));
  ASSERT_TRUE(Succeeded(writer.Commit()));
  TFileHandle file;
  ASSERT_TRUE(Succeeded(files.OpenRegularFileForReading(target, file)));
  char c = 0;
  std::size_t count = 0;
  ASSERT_TRUE(Succeeded(file.Read(&c, 1, count)));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(c, 'x');
  file = {};
  EXPECT_TRUE(Succeeded(files.Remove(target)));
}

TEST(Win32Files, FirstCreateInADirectoryRemovesStaleFilesOfEndedProcesses) {
  TTestChild ended("exit");
  ASSERT_TRUE(ended.Started());
  ASSERT_EQ(ended.Wait(), 0);
  TTestChild running("wait");
  ASSERT_TRUE(running.Started());
  ExpectStaleFilesOfEndedProcessesRemoved(files, std::to_string(ended.Id()),
                                          std::to_string(running.Id()), false);
}

TEST(Win32Files, OpeningReadingAndCreating) {
  TTempDir dir;
  WriteFile(dir / "file", "data");
  fs::create_directory(dir.Path() / "sub");
  TFileHandle file;
  const TStatus directory = files.OpenRegularFileForReading(dir / "sub", file);
  EXPECT_EQ(directory.SystemCode(), ERROR_DIRECTORY) << directory.Message();
  EXPECT_FALSE(files.OpenRegularFileForReading("NUL", file).Ok());  // a device
  ASSERT_TRUE(Succeeded(files.OpenForReading(dir / "file", flNoFollow, file)));
  EXPECT_TRUE(file.IsRegularFile());
  EXPECT_TRUE(file.IsOwnedByCurrentUser());
  ExpectSeekingAndReading(file);

  // CreateNoFollow empties an existing file; CreateNew never opens what is there.
  TFileHandle created;
  ASSERT_TRUE(Succeeded(files.CreateNoFollow(dir / "file", created)));
  ASSERT_TRUE(Succeeded(created.Write("abc", 3)));
  TFileInfo info;
  ASSERT_TRUE(Succeeded(created.Query(info)));
  EXPECT_EQ(info.Size, 3u);
  EXPECT_TRUE(info.Regular);
  EXPECT_TRUE(Succeeded(created.Close()));
  EXPECT_TRUE(Succeeded(created.Close()));   // closing twice is harmless
  EXPECT_FALSE(created.Write("x", 1).Ok());  // a closed handle refuses, never crashes
  file = {};
  EXPECT_EQ(ReadFile(dir / "file"), "abc");
  for (const char* name : {"file", "sub"}) {
    const TStatus status = files.CreateNew(dir / name, 0600, created);
    EXPECT_FALSE(status.Ok()) << name;
  }
  EXPECT_EQ(files.CreateNew(dir / "file", 0600, created).SystemCode(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadFile(dir / "file"), "abc");
  ASSERT_TRUE(Succeeded(files.CreateNew(dir / "ro", 0444, created)));
  ASSERT_TRUE(Succeeded(created.Write("r", 1)));  // the creating handle writes
  EXPECT_TRUE(Succeeded(created.Close()));
  EXPECT_TRUE(files.IsWriteProtected(dir / "ro"));
}

// A link (a reparse point) is opened as itself where the interface says so, and refused.
TEST(Win32Files, LinksAreNotFollowedWhereTheInterfaceSaysNot) {
  TTempDir dir;
  WriteFile(dir / "file", "data");
  const std::string link = dir / "link";
  if (!CreateSymbolicLinkW(Utf8ToWide(link).c_str(), Utf8ToWide(dir / "file").c_str(), 0) ||
      AttributesOf(link) == INVALID_FILE_ATTRIBUTES ||
      !(AttributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system makes no symbolic links that it reports as reparse points";
  }
  TFileHandle file;
  EXPECT_TRUE(Succeeded(files.OpenForReading(link, flFollow, file)));
  EXPECT_EQ(files.OpenForReading(link, flNoFollow, file).SystemCode(), ERROR_CANT_ACCESS_FILE);
  EXPECT_FALSE(files.CreateNoFollow(link, file).Ok());
  EXPECT_FALSE(files.CreateNew(link, 0644, file).Ok());
  EXPECT_EQ(ReadFile(dir / "file"), "data");
  EXPECT_FALSE(files.IsWriteProtected(link));
  EXPECT_EQ(files.RegularFilePermissions(link), std::nullopt);
  EXPECT_TRUE(files.IsSameFile(link, dir / "file"));
}

TEST(Win32Files, QueriesAndDirectoryLevels) {
  TTempDir dir;
  WriteFile(dir / "writable", "w");
  WriteFile(dir / "readonly", "r");
  MakeReadOnly(dir / "readonly");
  fs::create_directory(dir.Path() / "sub");
  ExpectPathQueries(files, dir,
                    {
                        {"missing", false, false, std::nullopt},
                        {"writable", false, false, 0644},
                        {"readonly", true, false, 0444},
                        {"sub", true, true, std::nullopt},
                    });
  EXPECT_TRUE(files.IsSameFile(dir / "writable", dir.Path().string() + "/./writable"));
  EXPECT_FALSE(files.IsSameFile(dir / "writable", dir / "readonly"));
  EXPECT_FALSE(files.IsSameFile(dir / "missing", dir / "missing"));

  // A read-only file is removed, as on POSIX; a directory never is.
  EXPECT_TRUE(Succeeded(files.Remove(dir / "readonly")));
  ExpectDirectoryLevelsAndRemoval(
      files, dir, "a\\b",
      {ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND, SystemErrorText(ERROR_FILE_NOT_FOUND)});
}

}  // namespace
}  // namespace zen::test
