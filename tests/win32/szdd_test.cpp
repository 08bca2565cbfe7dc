// SZDD files through the system's LZ expansion (lz32), against files of mscompress (made at build
// time) and of our own compressor: the same bytes and names as the portable expansion of the
// Linux build gives, and nothing half-written when a file is truncated.
#include "platform/szdd.h"
#include "platform/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/szdd/szdd_cases.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::DirectoryNames;
using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

// The LZ32 expansion opens its files itself and never calls the file service: one that refuses
// everything shows it.
class TRefusingFileSystem : public IFileSystem {
 public:
  TStatus OpenForReading(const std::string&, TFollowLinks, TFileHandle&) override { return No(); }
  TStatus OpenRegularFileForReading(const std::string&, TFileHandle&) override { return No(); }
  TStatus CreateNoFollow(const std::string&, TFileHandle&) override { return No(); }
  TStatus CreateNew(const std::string&, unsigned, TFileHandle&) override { return No(); }
  TStatus CreateTemporary(const std::string&, const std::string&, unsigned, TFileHandle&,
                          std::string&) override {
    return No();
  }
  TStatus OpenExistingForWriting(const std::string&, TFileHandle&) override { return No(); }
  TStatus ListDirectory(const std::string&, std::vector<std::string>&) override { return No(); }
  TStatus Remove(const std::string&) override { return No(); }
  TStatus Rename(const std::string&, const std::string&) override { return No(); }
  TStatus CreateDirectoryLevel(const std::string&) override { return No(); }
  TStatus RemoveDirectoryLevel(const std::string&) override { return No(); }
  // These queries have no status to refuse with, so they give fixed answers: nothing exists and
  // everything is write-protected.
  bool Exists(const std::string&) override { return false; }
  bool IsDirectory(const std::string&) override { return false; }
  bool IsWriteProtected(const std::string&) override { return true; }
  bool IsSameFile(const std::string&, const std::string&) override { return false; }
  std::optional<unsigned> RegularFilePermissions(const std::string&) override { return {}; }
  TStatus Read(TFileId, void*, std::size_t, std::size_t&) override { return No(); }
  TStatus Write(TFileId, const void*, std::size_t) override { return No(); }
  TStatus Seek(TFileId, int64_t, TSeekOrigin, int64_t&) override { return No(); }
  TStatus Sync(TFileId) override { return No(); }
  TStatus Close(TFileId) override { return No(); }
  TStatus Query(TFileId, TFileInfo&) override { return No(); }
  TStatus SetPermissions(TFileId, unsigned) override { return No(); }
  TStatus SetLastWriteTime(TFileId, int64_t) override { return No(); }

 private:
  // ADD_FAILURE marks the test as failed without ending it, so the function can still hand its
  // caller a refusal.
  static TStatus No() {
    ADD_FAILURE() << "the file service was called";
    return TStatus::Failure(ecInOut, "test", "refused");
  }
};

// One object serves all the tests: it has no state, and being static it outlives the references
// handed out.
IFileSystem& NoFiles() {
  static TRefusingFileSystem files;
  return files;
}

// Starts from a std::string, as two literals cannot be joined with +.
std::string Szdd(const std::string& name) {
  return std::string(ZEN_ARCHIVES) + "/szdd/" + name;
}

TEST(Win32Szdd, MscompressFilesExpandToTheirOriginals) {
  TTempDir dir;
  for (const char* name : {"text.txt", "random.bin", "spaces.dat"}) {
    SCOPED_TRACE(name);
    std::string expanded;
    ASSERT_TRUE(SzddGetExpandedName(NoFiles(), Szdd(std::string(name) + "_"), expanded));
    // mscompress appends the '_' and stores no character: the '_' is dropped.
    EXPECT_EQ(expanded, Szdd(name));
    const std::string out = (dir.Path() / name).string();
    ASSERT_TRUE(SzddExpandFile(NoFiles(), Szdd(std::string(name) + "_"), out));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files.
    EXPECT_TRUE(ReadFile(out) == ReadFile(Szdd(name)));
  }
}

TEST(Win32Szdd, ExpandedNamesFollowThePortableRule) {
  // Our compressor's files, with and without the stored character: the system's name and the
  // portable rule (SzddExpandedName) agree.
  TTempDir dir;
  // A final '_' gives way to the stored character, in its own case: game.ex_ with 'e' becomes
  // game.exe, and GAME.EX_ with 'E' becomes GAME.EXE. Without a final '_' the stored character is
  // ignored: game.dat stays, and so does a_b.dat, whose '_' is in the middle.
  struct TCase {
    const char* File;
    char Stored;
    const char* Expected;
  } cases[] = {
      {"game.ex_", 'e', "game.exe"}, {"readme.tx_", 't', "readme.txt"},
      {"game.dat", 'e', "game.dat"}, {"a_b.dat", 'x', "a_b.dat"},
      {"GAME.EX_", 'E', "GAME.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string path = (dir.Path() / c.File).string();
    WriteFile(path, SzddCompress("content of the file", c.Stored));
    // A text that no case expects, so a call that succeeds without setting the name is caught.
    std::string expanded = "unchanged";
    ASSERT_TRUE(SzddGetExpandedName(NoFiles(), path, expanded));
    EXPECT_EQ(expanded, (dir.Path() / c.Expected).string());
    // Ties the system's answer to the portable rule as well as to the table, so neither can drift
    // alone.
    EXPECT_EQ(expanded, SzddExpandedName(path, c.Stored));
  }
}

TEST(Win32Szdd, OurCompressorsFilesExpandByteForByte) {
  TTempDir dir;
  // Edge cases for both directions: no bytes, one byte, a long run, data with little to match, and
  // a block repeated 5000 bytes later, beyond the reach of the format's 4096-byte window.
  const std::vector<std::string> samples = {
      "", "x", std::string(100000, 'a'), test::RandomBytes(200000, 7),
      test::RandomBytes(5000, 3) + test::RandomBytes(5000, 3)};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string src = (dir.Path() / (std::to_string(i) + ".da_")).string();
    WriteFile(src, SzddCompress(samples[i], 't'));
    // The target is the name that the stored 't' would give: 0.da_ expands to 0.dat.
    const std::string out = (dir.Path() / (std::to_string(i) + ".dat")).string();
    ASSERT_TRUE(SzddExpandFile(NoFiles(), src, out));
    EXPECT_TRUE(ReadFile(out) == samples[i]);
  }
}

// A failed expansion never leaves a half-written target or a stray temporary file, and never
// touches the source.
TEST(Win32Szdd, FailureLeavesTargetAndSourceWhole) {
  // The shared checks take the expansion as a function, so here they run on the system's. The pair
  // adds a labelled input, a real mscompress file cut short.
  test::ExpectFailuresLeaveTargetAndSourceWhole(
      [](const std::string& source, const std::string& target) {
        return SzddExpandFile(NoFiles(), source, target);
      },
      {{"mscompress file cut short", ReadFile(Szdd("truncated.da_"))}});
}

TEST(Win32Szdd, ExpandsOntoItsOwnNameAndReplacesAnOlderFile) {
  TTempDir dir;
  // Source and target are one file here, so the packed bytes must be read before the target is
  // replaced.
  WriteFile(dir.Path() / "data.bin", SzddCompress("expanded in place", 0));
  ASSERT_TRUE(SzddExpandFile(NoFiles(), (dir.Path() / "data.bin").string(),
                             (dir.Path() / "data.bin").string()));
  EXPECT_EQ(ReadFile(dir.Path() / "data.bin"), "expanded in place");

  WriteFile(dir.Path() / "game.ex_", SzddCompress("new program", 'e'));
  // The old content has 36 characters and the new 11, so a target overwritten without being cut
  // would show a leftover tail.
  WriteFile(dir.Path() / "game.exe", "old program, longer than the new one");
  ASSERT_TRUE(SzddExpandFile(NoFiles(), (dir.Path() / "game.ex_").string(),
                             (dir.Path() / "game.exe").string()));
  EXPECT_EQ(ReadFile(dir.Path() / "game.exe"), "new program");
  // The full list shows that the source game.ex_ is still there and that no temporary file has
  // stayed.
  EXPECT_EQ(DirectoryNames(dir.Path()),
            (std::vector<std::string>{"data.bin", "game.ex_", "game.exe"}));
}

}  // namespace
}  // namespace zen
