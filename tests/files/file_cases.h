// Cases of the file service that hold on every system, run by the POSIX and the Windows file
// tests against their own file system (the paths and error codes of each system are the
// callers').
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_files.h"
#include "tests/support/test_support.h"

namespace zen::test {

// The names in a directory, as a set.
inline std::set<std::string> NameSet(const std::filesystem::path& dir) {
  const std::vector<std::string> names = DirectoryNames(dir);
  return {names.begin(), names.end()};
}

// The last component of a UTF-8 path.
inline std::string LastComponent(const std::string& path) {
  const std::u8string name =
      std::filesystem::path(std::u8string(path.begin(), path.end())).filename().u8string();
  return {name.begin(), name.end()};
}

// An unfinished file never reaches the target and leaves nothing behind, however it ends.
inline void ExpectUncommittedFilesLeaveTheTarget(IFileSystem& files) {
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
         ASSERT_TRUE(Succeeded(w.Create(w.TempPath() + "-other")));
         w.Abort();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    WriteFile(dir / "target", "old");
    {
      TAtomicFileWriter writer(files);
      ASSERT_TRUE(Succeeded(writer.Create(dir / "target", "part")));
      EXPECT_EQ(LastComponent(writer.TempPath()).rfind(".target.part-", 0), 0u);
      ASSERT_TRUE(Succeeded(writer.Write("new data", 8)));
      row.end(writer);
    }
    EXPECT_EQ(ReadFile(dir / "target"), "old");
    EXPECT_EQ(NameSet(dir.Path()), std::set<std::string>{"target"});
  }
}

// A killed writer leaves its temporary file; the next process that writes into the directory
// removes it, and only it: files of a running process (alive), names of other programs and
// directories stay, and with withLink a link (never followed nor removed). dead is the id of a
// process that has ended.
inline void ExpectStaleFilesOfEndedProcessesRemoved(IFileSystem& files, const std::string& dead,
                                                    const std::string& alive, bool withLink) {
  TTempDir dir;
  WriteFile(dir / "outside", "not ours");
  const std::vector<std::string> stale = {
      ".game.dat.part-" + dead + "-0",
      ".a.b-c.cab-" + dead + "-17",
      ".game.exe.tmp-" + dead + "-3",
  };
  std::set<std::string> kept = {
      "game.dat",
      ".game.dat.part-" + alive + "-0",  // its process is running
      ".game.dat.part-" + dead + "-x",   // not our form of name
      ".game.dat.other-" + dead + "-0",  // not one of our tags
      "game.dat.part-" + dead + "-0",    // not hidden
      ".part-" + dead + "-0",            // no name before the tag
      ".dir.part-" + dead + "-0",        // a directory
      "outside",
  };
  if (withLink) kept.insert(".link.part-" + dead + "-0");
  for (const auto& name : stale) WriteFile(dir / name, "partial");
  for (const auto& name : kept) {
    if (name.rfind(".link.", 0) == 0) {
      std::filesystem::create_symlink(dir / "outside", dir / name);
    } else if (name.rfind(".dir.", 0) == 0) {
      std::filesystem::create_directory(dir.Path() / name);
    } else if (name != "outside") {
      WriteFile(dir / name, "kept");
    }
  }

  TAtomicFileWriter writer(files);
  ASSERT_TRUE(Succeeded(writer.Create(dir / "game.dat", "part")));
  std::set<std::string> expected = kept;
  expected.insert(LastComponent(writer.TempPath()));
  EXPECT_EQ(NameSet(dir.Path()), expected);
  EXPECT_EQ(ReadFile(dir / "outside"), "not ours");
  writer.Abort();
}

// A handle open on a file holding "data": seeking from each origin and reading.
inline void ExpectSeekingAndReading(TFileHandle& file) {
  int64_t position = 0;
  ASSERT_TRUE(Succeeded(file.Seek(2, soBegin, position)));
  EXPECT_EQ(position, 2);
  char buffer[8] = {};
  std::size_t count = 0;
  ASSERT_TRUE(Succeeded(file.Read(buffer, sizeof buffer, count)));
  EXPECT_EQ(std::string(buffer, count), "ta");
  ASSERT_TRUE(Succeeded(file.Seek(-1, soEnd, position)));
  EXPECT_EQ(position, 3);
  EXPECT_FALSE(file.Seek(-8, soCurrent, position).Ok());  // before the start
}

struct TPathQuery {
  const char* name;  // in the directory
  bool isProtected;
  bool isDirectory;
  std::optional<unsigned> permissions;  // of the regular file itself
};

inline void ExpectPathQueries(IFileSystem& files, const TTempDir& dir,
                              const std::vector<TPathQuery>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(files.IsWriteProtected(dir / row.name), row.isProtected);
    EXPECT_EQ(files.IsDirectory(dir / row.name), row.isDirectory);
    EXPECT_EQ(files.RegularFilePermissions(dir / row.name), row.permissions);
  }
}

// What the system says where a directory level exists already, where its parent is missing, and
// where a file to remove is missing.
struct TMissingCodes {
  int Exists;
  int NoParent;
  std::string NotFoundText;
};

// dir holds the file "writable" and the directory "sub"; name/name is two missing levels.
inline void ExpectDirectoryLevelsAndRemoval(IFileSystem& files, const TTempDir& dir,
                                            const std::string& twoLevels,
                                            const TMissingCodes& codes) {
  EXPECT_TRUE(Succeeded(files.CreateDirectoryLevel(dir / "new")));
  EXPECT_TRUE(files.IsDirectory(dir / "new"));
  EXPECT_EQ(files.CreateDirectoryLevel(dir / "new").SystemCode(), codes.Exists);
  EXPECT_EQ(files.CreateDirectoryLevel(dir / twoLevels).SystemCode(), codes.NoParent);
  EXPECT_TRUE(Succeeded(files.Remove(dir / "writable")));
  const TStatus again = files.Remove(dir / "writable");
  EXPECT_EQ(again.Message(),
            "Cannot remove \"" + dir / "writable" + "\": " + codes.NotFoundText + ".");
  EXPECT_FALSE(files.Remove(dir / "sub").Ok());
  EXPECT_TRUE(files.IsDirectory(dir / "sub"));
}

}  // namespace zen::test
