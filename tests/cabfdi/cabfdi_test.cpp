// ExtractCabinet against real cabinets: made by gcab during the run, committed fixtures for what
// gcab cannot make (spanning sets, hostile names, damage), with cabextract as the reference.
#include "cabfdi/cabfdi.h"
#include "platform/posix/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/cabfdi/cab_helpers.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TPosixFileSystem files;
using test::CabextractInto;
using test::CabFixture;
using test::MakeCabinet;
using test::ReadFile;
using test::TreeOf;
using test::TTempDir;
using test::WriteFile;

// The form the update run passes: a directory with a trailing separator.
std::string Target(const fs::path& dir) {
  return dir.string() + "/";
}

// A few files of every kind a cabinet carries: nested directories, an empty file, binary data
// and a file spanning many data blocks.
std::vector<std::string> WriteSampleTree(const fs::path& src) {
  fs::create_directories(src / "maps/sub");
  WriteFile(src / "readme.txt", "Quelmar readme\r\n");
  WriteFile(src / "maps/town.map", test::RandomBytes(5000, 1));
  WriteFile(src / "maps/sub/deep.dat", std::string(70000, 'x') + test::RandomBytes(3000, 2));
  WriteFile(src / "empty.txt", "");
  std::string big;
  for (int i = 0; big.size() < 3u * 1024 * 1024; ++i) {
    big += "record " + std::to_string(i * 7919 % 100003) + ";";
  }
  WriteFile(src / "big.bin", big);
  return {"readme.txt", "maps/town.map", "maps/sub/deep.dat", "empty.txt", "big.bin"};
}

time_t MTimeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

TEST(ExtractCabinet, MatchesCabextractOnGcabCabinets) {
  for (bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "MSZIP" : "stored");
    TTempDir tmp;
    auto names = WriteSampleTree(tmp.Path() / "src");
    MakeCabinet(tmp.Path() / "src", tmp.Path() / "game.cab", names, zip);
    ASSERT_TRUE(CabextractInto(tmp.Path() / "game.cab", tmp.Path() / "reference"));

    EXPECT_EQ(ExtractCabinet(files, tmp / "game.cab", Target(tmp.Path() / "out")), 0);
    auto reference = TreeOf(tmp.Path() / "reference");
    EXPECT_EQ(reference.size(), 7u);  // five files, two directories
    EXPECT_EQ(TreeOf(tmp.Path() / "out"), reference);
  }
}

TEST(ExtractCabinet, SpanningSetIsFollowedBesideTheFirstCabinet) {
  TTempDir tmp;
  for (const char* name : {"span1.cab", "span2.cab", "span3.cab"}) {
    fs::copy_file(CabFixture(name), tmp.Path() / name);
  }
  ASSERT_TRUE(CabextractInto(tmp.Path() / "span1.cab", tmp.Path() / "reference"));
  EXPECT_EQ(ExtractCabinet(files, tmp / "span1.cab", Target(tmp.Path() / "out")), 0);
  auto reference = TreeOf(tmp.Path() / "reference");
  EXPECT_EQ(reference.size(), 4u);  // a.txt, big.bin (across all three), sub, sub/z.txt
  EXPECT_EQ(TreeOf(tmp.Path() / "out"), reference);

  // Without the last cabinet the set cannot be completed: nothing at all is written.
  fs::remove(tmp.Path() / "span3.cab");
  EXPECT_EQ(ExtractCabinet(files, tmp / "span1.cab", Target(tmp.Path() / "partial")), -1);
  EXPECT_FALSE(fs::exists(tmp.Path() / "partial"));
}

TEST(ExtractCabinet, SetThatWouldLoseAFileIsRefused) {
  // In inner2.cab a file starts inside the folder continued from inner1.cab; joining the two
  // would drop it without a word (cabextract does), so the call fails instead.
  TTempDir tmp;
  fs::copy_file(CabFixture("inner1.cab"), tmp.Path() / "inner1.cab");
  fs::copy_file(CabFixture("inner2.cab"), tmp.Path() / "inner2.cab");
  EXPECT_EQ(ExtractCabinet(files, tmp / "inner1.cab", Target(tmp.Path() / "out")), -1);
  EXPECT_FALSE(fs::exists(tmp.Path() / "out"));
}

TEST(ExtractCabinet, FailuresWriteNothingAndKeepExistingFiles) {
  struct TCase {
    const char* Name;
    std::string Cabinet;  // fixture name, or a path below the temporary directory
  };
  const std::vector<TCase> cases = {
      {"missing cabinet", "@does-not-exist.cab"},
      {"directory named like a cabinet", "@dir.cab"},
      {"text file with a cabinet extension", "not-a-cabinet.CAB"},
      {"truncated", "truncated.cab"},
      {"corrupted data block", "corrupt-data-block.cab"},
      {"wrong checksum", "wrong-checksum.cab"},
      {"file size beyond its folder", "file-size-lies.cab"},
      {"folder data past the end", "folder-data-past-end.cab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir tmp;
    fs::create_directories(tmp.Path() / "dir.cab");
    fs::path cabinet =
        c.Cabinet[0] == '@' ? tmp.Path() / c.Cabinet.substr(1) : CabFixture(c.Cabinet);
    // The damaged cabinets all hold payload.txt: a good copy already in place must survive.
    fs::create_directories(tmp.Path() / "out");
    WriteFile(tmp.Path() / "out/payload.txt", "the good version");
    int before = test::OpenDescriptors();

    EXPECT_EQ(ExtractCabinet(files, cabinet.string(), Target(tmp.Path() / "out")), -1);

    EXPECT_EQ(test::OpenDescriptors(), before);
    std::map<std::string, std::string> expected = {{"payload.txt", "the good version"}};
    EXPECT_EQ(TreeOf(tmp.Path() / "out"), expected);
  }
}

TEST(ExtractCabinet, NamesLeavingTheTargetRefuseTheWholeCabinet) {
  // Each fixture stores good.txt first, then one name that points outside the target.
  for (const char* fixture :
       {"name-dotdot.cab", "name-deep-dotdot.cab", "name-absolute.cab", "name-drive.cab"}) {
    SCOPED_TRACE(fixture);
    TTempDir tmp;
    fs::path target = tmp.Path() / "a/b/target";
    fs::create_directories(target);
    EXPECT_EQ(ExtractCabinet(files, CabFixture(fixture).string(), Target(target)), -1);
    {
      test::TScopedCwd cwd(target);
      EXPECT_EQ(ExtractCabinet(files, CabFixture(fixture).string(), ""), -1);
    }
    std::map<std::string, std::string> onlyEmptyDirs = {
        {"a", "<dir>"}, {"a/b", "<dir>"}, {"a/b/target", "<dir>"}};
    EXPECT_EQ(TreeOf(tmp.Path()), onlyEmptyDirs);
  }
}

TEST(ExtractCabinet, RelativeAndBackslashNamesResolveAgainstTheCurrentDirectory) {
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "src");
  WriteFile(tmp.Path() / "src/readme.txt", "hello");
  fs::create_directories(tmp.Path() / "downloads");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "downloads/game.cab", {"readme.txt"}, true);

  test::TScopedCwd cwd(tmp.Path());
  EXPECT_EQ(ExtractCabinet(files, "downloads/game.cab", "out/"), 0);
  EXPECT_EQ(ReadFile(tmp.Path() / "out/readme.txt"), "hello");
  EXPECT_EQ(ExtractCabinet(files, "downloads\\game.cab", "out2\\"), 0);
  EXPECT_EQ(ReadFile(tmp.Path() / "out2/readme.txt"), "hello");
}

TEST(ExtractCabinet, CreatesOnlyTheLastDirectoryLevel) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Stored;  // in cabinet order
    std::string Target;               // below the temporary directory, with separator
    bool TargetExists;
    int32_t Result;
    std::vector<std::string> Files;  // every file below the temporary directory afterwards
  };
  const std::vector<TCase> cases = {
      {"missing target is created", {"readme.txt"}, "game/", false, 0, {"game/readme.txt"}},
      {"stored directory is created", {"maps/town.map"}, "game/", true, 0, {"game/maps/town.map"}},
      {"missing target and stored directory", {"maps/town.map"}, "game/", false, -1, {}},
      {"two missing levels fail, earlier files stay",
       {"readme.txt", "a/b/c.txt"},
       "game/",
       true,
       -1,
       {"game/readme.txt"}},
      {"an earlier file made the first level",
       {"a/x.txt", "a/b/c.txt"},
       "game/",
       true,
       0,
       {"game/a/b/c.txt", "game/a/x.txt"}},
      {"target two levels deep is missing", {"readme.txt"}, "x/game/", false, -1, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir tmp;
    for (const std::string& name : c.Stored) {
      fs::create_directories((tmp.Path() / "src" / name).parent_path());
      WriteFile(tmp.Path() / "src" / name, "data of " + name);
    }
    MakeCabinet(tmp.Path() / "src", tmp.Path() / "c.cab", c.Stored, false);
    fs::create_directories(tmp.Path() / "out");
    if (c.TargetExists) {
      fs::create_directories(tmp.Path() / "out" / c.Target);
    }

    EXPECT_EQ(ExtractCabinet(files, tmp / "c.cab", (tmp.Path() / "out").string() + "/" + c.Target),
              c.Result);

    std::vector<std::string> extracted;
    for (const auto& [name, contents] : TreeOf(tmp.Path() / "out")) {
      if (contents != "<dir>") {
        extracted.push_back(name);
      }
    }
    EXPECT_EQ(extracted, c.Files);
  }
}

TEST(ExtractCabinet, EmptyTargetWritesBelowTheCurrentDirectory) {
  TTempDir tmp;
  auto names = WriteSampleTree(tmp.Path() / "src");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "game.cab", names, true);
  ASSERT_TRUE(CabextractInto(tmp.Path() / "game.cab", tmp.Path() / "reference"));
  fs::create_directories(tmp.Path() / "app");
  {
    test::TScopedCwd cwd(tmp.Path() / "app");
    EXPECT_EQ(ExtractCabinet(files, "../game.cab", ""), 0);
  }
  EXPECT_EQ(TreeOf(tmp.Path() / "app"), TreeOf(tmp.Path() / "reference"));
}

// With a staging record nothing final is touched: every file waits, complete, under a hidden
// name beside its final one, and the caller puts it in place. A cabinet that fails part-way
// takes back what it staged (files and directories) and leaves the record as it was.
TEST(ExtractCabinet, StagingLeavesEveryFileForTheCallerOrTakesItAllBack) {
  TTempDir tmp;
  auto names = WriteSampleTree(tmp.Path() / "src");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "game.cab", names, true);
  ASSERT_TRUE(CabextractInto(tmp.Path() / "game.cab", tmp.Path() / "reference"));
  const fs::path out = tmp.Path() / "out";
  fs::create_directories(out);
  WriteFile(out / "readme.txt", "old readme");

  TCabinetStaging staging;
  ASSERT_EQ(ExtractCabinet(files, tmp / "game.cab", Target(out), staging), 0);
  EXPECT_EQ(ReadFile(out / "readme.txt"), "old readme");
  EXPECT_EQ(staging.CreatedDirectories,
            (std::vector<std::string>{(out / "maps").string(), (out / "maps/sub").string()}));
  ASSERT_EQ(staging.Files.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TStagedFile& f = staging.Files[i];
    EXPECT_EQ(f.Target, (out / names[i]).string());
    EXPECT_EQ(fs::path(f.Temporary).parent_path(), fs::path(f.Target).parent_path());
    EXPECT_EQ(fs::path(f.Temporary).filename().string()[0], '.');
    fs::rename(f.Temporary, f.Target);
  }
  EXPECT_EQ(TreeOf(out), TreeOf(tmp.Path() / "reference"));

  // The first file of this cabinet extracts (into a directory it creates), the second does not.
  fs::create_directories(tmp.Path() / "src2/fresh");
  WriteFile(tmp.Path() / "src2/fresh/first.txt", "first");
  WriteFile(tmp.Path() / "src2/fresh/second.bin", test::RandomBytes(200000, 3));
  MakeCabinet(tmp.Path() / "src2", tmp.Path() / "cut.cab", {"fresh/first.txt", "fresh/second.bin"},
              true);
  std::string cut = ReadFile(tmp.Path() / "cut.cab");
  WriteFile(tmp.Path() / "cut.cab", cut.substr(0, cut.size() * 3 / 4));
  const auto before = TreeOf(out);
  const TCabinetStaging earlier = staging;
  EXPECT_EQ(ExtractCabinet(files, tmp / "cut.cab", Target(out), staging), -1);
  EXPECT_EQ(TreeOf(out), before);
  EXPECT_EQ(staging.Files.size(), earlier.Files.size());
  EXPECT_EQ(staging.CreatedDirectories, earlier.CreatedDirectories);
}

TEST(ExtractCabinet, OverwritesFilesButNotReadOnlyOnes) {
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "src");
  WriteFile(tmp.Path() / "src/a.txt", "new a");
  WriteFile(tmp.Path() / "src/b.txt", "new b");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "c.cab", {"a.txt", "b.txt"}, true);
  fs::create_directories(tmp.Path() / "out");
  WriteFile(tmp.Path() / "out/a.txt", "old a, longer than the new one");
  WriteFile(tmp.Path() / "out/b.txt", "old b");

  EXPECT_EQ(ExtractCabinet(files, tmp / "c.cab", Target(tmp.Path() / "out")), 0);
  EXPECT_EQ(ReadFile(tmp.Path() / "out/a.txt"), "new a");
  EXPECT_EQ(ReadFile(tmp.Path() / "out/b.txt"), "new b");

  WriteFile(tmp.Path() / "out/b.txt", "read-only b");
  fs::permissions(tmp.Path() / "out/b.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(ExtractCabinet(files, tmp / "c.cab", Target(tmp.Path() / "out")), -1);
  EXPECT_EQ(ReadFile(tmp.Path() / "out/b.txt"), "read-only b");
  EXPECT_EQ(TreeOf(tmp.Path() / "out").size(), 2u);  // no temporary file left behind
}

TEST(ExtractCabinet, WriteFailurePartWayKeepsTheOldFile) {
  // A file-size limit makes the writes of the big file fail part-way, as a full disk would.
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "src");
  WriteFile(tmp.Path() / "src/small.txt", "small");
  WriteFile(tmp.Path() / "src/big.bin", test::RandomBytes(3 * 1024 * 1024, 7));
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "c.cab", {"small.txt", "big.bin"}, true);
  fs::create_directories(tmp.Path() / "out");
  WriteFile(tmp.Path() / "out/big.bin", "the installed version");

  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
  rlimit oldLimit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  rlimit limit = oldLimit;
  limit.rlim_cur = 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int32_t result = ExtractCabinet(files, tmp / "c.cab", Target(tmp.Path() / "out"));
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  sigaction(SIGXFSZ, &saved, nullptr);

  EXPECT_EQ(result, -1);
  std::map<std::string, std::string> expected = {{"big.bin", "the installed version"},
                                                 {"small.txt", "small"}};
  EXPECT_EQ(TreeOf(tmp.Path() / "out"), expected);
}

TEST(ExtractCabinet, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "src");
  WriteFile(tmp.Path() / "src/a.txt", "from the cabinet");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "c.cab", {"a.txt"}, false);
  fs::create_directories(tmp.Path() / "out");
  WriteFile(tmp.Path() / "elsewhere.txt", "not to be touched");
  fs::create_symlink(tmp.Path() / "elsewhere.txt", tmp.Path() / "out/a.txt");

  EXPECT_EQ(ExtractCabinet(files, tmp / "c.cab", Target(tmp.Path() / "out")), 0);
  EXPECT_FALSE(fs::is_symlink(tmp.Path() / "out/a.txt"));
  EXPECT_EQ(ReadFile(tmp.Path() / "out/a.txt"), "from the cabinet");
  EXPECT_EQ(ReadFile(tmp.Path() / "elsewhere.txt"), "not to be touched");
}

TEST(ExtractCabinet, StoredTimeBecomesLastWriteTimeWithoutZoneConversion) {
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "src");
  WriteFile(tmp.Path() / "src/old.txt", "old");
  const time_t stored = 1084000000;  // 2004-05-08 07:06:40 UTC, stored as that wall time
  timespec times[2] = {{stored, 0}, {stored, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp.Path() / "src/old.txt").c_str(), times, 0), 0);
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "c.cab", {"old.txt"}, true);

  test::TScopedEnv zone("TZ", "JST-9");
  tzset();
  EXPECT_EQ(ExtractCabinet(files, tmp / "c.cab", Target(tmp.Path() / "out")), 0);
  EXPECT_EQ(MTimeOf(tmp.Path() / "out/old.txt"), stored);

  // The committed fixtures store 2004-05-06 07:08:10; stored attributes (read-only, hidden,
  // system) are not applied: the file stays writable.
  EXPECT_EQ(ExtractCabinet(files, CabFixture("attributes-readonly.cab").string(),
                           Target(tmp.Path() / "out")),
            0);
  std::tm tm{};
  tm.tm_year = 104;
  tm.tm_mon = 4;
  tm.tm_mday = 6;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 10;
  EXPECT_EQ(MTimeOf(tmp.Path() / "out/locked.txt"), timegm(&tm));
  auto perms = fs::status(tmp.Path() / "out/locked.txt").permissions();
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  tzset();
}

TEST(ExtractCabinet, CallsInARowWriteOnlyIntoTheirOwnTarget) {
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "src");
  WriteFile(tmp.Path() / "src/one.txt", "1");
  WriteFile(tmp.Path() / "src/two.txt", "2");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "one.cab", {"one.txt"}, true);
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "two.cab", {"two.txt"}, false);

  EXPECT_EQ(ExtractCabinet(files, tmp / "one.cab", Target(tmp.Path() / "first")), 0);
  EXPECT_EQ(ExtractCabinet(files, tmp / "two.cab", Target(tmp.Path() / "second")), 0);
  std::map<std::string, std::string> first = {{"one.txt", "1"}};
  std::map<std::string, std::string> second = {{"two.txt", "2"}};
  EXPECT_EQ(TreeOf(tmp.Path() / "first"), first);
  EXPECT_EQ(TreeOf(tmp.Path() / "second"), second);
}

TEST(ExtractCabinet, ExtractionsOnTwoThreadsEachWriteTheirOwnFiles) {
  // Two different cabinets extracted at the same time, again and again: one into named
  // directories, the other with an empty target into the current directory. Every result must
  // be its own cabinet's files, complete, and nothing else.
  TTempDir tmp;
  auto names = WriteSampleTree(tmp.Path() / "src");
  MakeCabinet(tmp.Path() / "src", tmp.Path() / "zip.cab", names, true);
  fs::create_directories(tmp.Path() / "src2/docs");
  WriteFile(tmp.Path() / "src2/docs/manual.txt", test::RandomBytes(200000, 3));
  WriteFile(tmp.Path() / "src2/patch.bin", test::RandomBytes(900000, 4));
  MakeCabinet(tmp.Path() / "src2", tmp.Path() / "stored.cab", {"docs/manual.txt", "patch.bin"},
              false);
  ASSERT_TRUE(CabextractInto(tmp.Path() / "zip.cab", tmp.Path() / "reference-zip"));
  ASSERT_TRUE(CabextractInto(tmp.Path() / "stored.cab", tmp.Path() / "reference-stored"));
  fs::create_directories(tmp.Path() / "cwd");

  constexpr int kRounds = 6;
  std::vector<int32_t> zipResults(kRounds, 1);
  std::vector<int32_t> storedResults(kRounds, 1);
  std::latch start(2);
  std::thread named([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      fs::path out = tmp.Path() / ("named-" + std::to_string(i));
      zipResults[i] = ExtractCabinet(files, tmp / "zip.cab", Target(out));
    }
  });
  start.arrive_and_wait();
  for (int i = 0; i < kRounds; ++i) {
    fs::create_directories(tmp.Path() / "cwd" / std::to_string(i));
    test::TScopedCwd cwd(tmp.Path() / "cwd" / std::to_string(i));
    storedResults[i] = ExtractCabinet(files, tmp / "stored.cab", "");
  }
  named.join();

  const auto zipReference = TreeOf(tmp.Path() / "reference-zip");
  const auto storedReference = TreeOf(tmp.Path() / "reference-stored");
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    EXPECT_EQ(zipResults[i], 0);
    EXPECT_EQ(storedResults[i], 0);
    EXPECT_EQ(TreeOf(tmp.Path() / ("named-" + std::to_string(i))), zipReference);
    EXPECT_EQ(TreeOf(tmp.Path() / "cwd" / std::to_string(i)), storedReference);
  }
  EXPECT_EQ(TreeOf(tmp.Path() / "cwd").size(), 4u * kRounds);  // nothing beside the rounds
}

// A file system that notes every cabinet it is asked to open, and can run something in the middle
// of one of those opens (while its extraction is under way).
class TNotingFileSystem : public TPosixFileSystem {
 public:
  TStatus OpenRegularFileForReading(const std::string& path, TFileHandle& file) override {
    Opened.push_back(fs::path(path).filename().string());
    if (Opened.size() == RunAtOpen && During) {
      During();
    }
    return TPosixFileSystem::OpenRegularFileForReading(path, file);
  }
  std::vector<std::string> Opened;
  std::size_t RunAtOpen = 0;
  std::function<void()> During;
};

TEST(ExtractCabinet, AnExtractionInsideAnotherOpensThroughItsOwnFileSystem) {
  // The outer extraction follows a spanning set; while it opens the second cabinet of its set,
  // a second extraction with another file system runs to its end. Each one's cabinets must be
  // opened through its own file system, and both must extract everything.
  TTempDir tmp;
  for (const char* name : {"span1.cab", "span2.cab", "span3.cab"}) {
    fs::copy_file(CabFixture(name), tmp.Path() / name);
  }
  ASSERT_TRUE(CabextractInto(tmp.Path() / "span1.cab", tmp.Path() / "reference-span"));
  ASSERT_TRUE(CabextractInto(CabFixture("mszip-good.cab"), tmp.Path() / "reference-inner"));
  TNotingFileSystem outer;
  TNotingFileSystem inner;
  int32_t innerResult = 1;
  outer.RunAtOpen = 4;  // the probes and the first cabinet come first
  outer.During = [&] {
    innerResult =
        ExtractCabinet(inner, CabFixture("mszip-good.cab").string(), Target(tmp.Path() / "inner"));
  };

  EXPECT_EQ(ExtractCabinet(outer, tmp / "span1.cab", Target(tmp.Path() / "outer")), 0);

  EXPECT_EQ(innerResult, 0);
  EXPECT_EQ(TreeOf(tmp.Path() / "outer"), TreeOf(tmp.Path() / "reference-span"));
  EXPECT_EQ(TreeOf(tmp.Path() / "inner"), TreeOf(tmp.Path() / "reference-inner"));
  for (const std::string& name : outer.Opened) {
    EXPECT_TRUE(name.starts_with("span")) << name;
  }
  EXPECT_GE(outer.Opened.size(), 5u);
  EXPECT_FALSE(inner.Opened.empty());
  for (const std::string& name : inner.Opened) {
    EXPECT_EQ(name, "mszip-good.cab");
  }
}

}  // namespace
}  // namespace zen
