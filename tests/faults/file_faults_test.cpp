// Update runs whose files are bad or whose disk refuses them: damaged and hostile cabinets,
// SZDD files whose header lies about the length, a target directory that is read-only and a
// disk that fills up. The installation holds earlier good files, which must stay whole, with no
// temporary file left beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "formats/szdd.h"
#include "tests/faults/fault_server.h"
#include "tests/faults/fault_world.h"
#include "tests/faults/mount_guard.h"
#include "tests/servers/test_servers.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "earlier good version\n";

std::string Fixture(const std::string& name) {
  return ReadFile(fs::path(ZEN_CAB_FIXTURES) / name);
}

std::vector<std::string> Sorted(std::set<std::string> names) {
  return {names.begin(), names.end()};
}

// ---- Cabinets ----

struct TCabRow {
  const char* Name;
  const char* Fixture;
  const char* Seeded;  // the file of the installation that the cabinet would replace
  bool Extracts;
};

void PrintTo(const TCabRow& row, std::ostream* os) {
  *os << row.Name;
}

class CabinetFaults : public ::testing::TestWithParam<TCabRow> {};

TEST_P(CabinetFaults, BadCabinetIsReportedKeptAndWritesNothing) {
  const TCabRow& row = GetParam();
  TFaultServer server;
  server.Serve("/x.cab", Fixture(row.Fixture));
  TFaultWorld world(server);
  const fs::path data = world.App / "data";
  fs::create_directories(data);
  WriteFile(data / row.Seeded, kOld);
  world.PublishControl(OneFileControl(server.Url("/x.cab"), data.string()));
  const bool evilBefore = fs::exists("/tmp/evil.txt");

  EXPECT_EQ(world.Run(), "");
  EXPECT_TRUE(world.Reported("Finished processing update control file"));
  if (row.Extracts) {
    EXPECT_FALSE(world.Reported("Error decompressing CAB file"));
    EXPECT_NE(ReadFile(data / row.Seeded), kOld);
    EXPECT_EQ(DirNames(data), std::vector<std::string>{row.Seeded});  // the cabinet is deleted
  } else {
    EXPECT_TRUE(
        world.Reported("status 8 0 Error decompressing CAB file " + data.string() + "\\x.cab"));
    EXPECT_EQ(ReadFile(data / row.Seeded), kOld);
    EXPECT_EQ(DirNames(data), Sorted({row.Seeded, "x.cab"}));  // the cabinet stays
  }
  // Names that leave the target directory reach nothing outside it.
  EXPECT_EQ(DirNames(world.App), std::vector<std::string>{"data"});
  EXPECT_FALSE(fs::exists(world.Dir.Path() / "evil.txt"));
  if (!evilBefore) {
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CabinetFaults,
    ::testing::Values(TCabRow{"GoodCabinet", "mszip-good.cab", "payload.txt", true},
                      TCabRow{"Truncated", "truncated.cab", "payload.txt", false},
                      TCabRow{"CorruptDataBlock", "corrupt-data-block.cab", "payload.txt", false},
                      TCabRow{"WrongChecksum", "wrong-checksum.cab", "payload.txt", false},
                      TCabRow{"NotACabinet", "not-a-cabinet.CAB", "payload.txt", false},
                      TCabRow{"DotDotName", "name-dotdot.cab", "good.txt", false},
                      TCabRow{"DeepDotDotName", "name-deep-dotdot.cab", "good.txt", false},
                      TCabRow{"AbsoluteName", "name-absolute.cab", "good.txt", false},
                      TCabRow{"DriveName", "name-drive.cab", "good.txt", false}),
    [](const ::testing::TestParamInfo<TCabRow>& row) { return std::string(row.param.Name); });

// ---- SZDD files whose header lies ----

// An SZDD file of data made by Debian's mscompress ("game.dat_", expanding to "game.dat").
std::string Mscompress(const TTempDir& dir, const std::string& data) {
  const std::string plain = dir / "game.dat";
  WriteFile(plain, data);
  EXPECT_EQ(RunProgram({"mscompress", plain}).ExitCode, 0);
  std::string packed = ReadFile(plain + "_");
  fs::remove(plain);
  fs::remove(plain + "_");
  return packed;
}

std::string WithLength(std::string szdd, uint32_t length) {
  for (int i = 0; i < 4; ++i) szdd[10 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return szdd;
}

TEST(SzddFaults, HeaderLengthDecidesAndAShortStreamLeavesTheOldFile) {
  const std::string fresh = PatternBody(30000) + "new";
  TTempDir staging;
  const std::string packed = Mscompress(staging, fresh);
  const auto n = static_cast<uint32_t>(fresh.size());

  struct TRow {
    const char* Name;
    std::string Served;
    std::string Expanded;  // empty: no expansion, the old file stays and so does game.dat_
    bool NotSzdd = false;  // not reported: a file that is not SZDD is simply kept
  };
  const TRow rows[] = {
      {"HonestHeader", packed, fresh},
      // The stream holds less than announced: the expansion fails as a whole.
      {"HeaderSaysMore", WithLength(packed, n + 1000), ""},
      {"HeaderSaysFourGiB", WithLength(packed, 0xFFFFFFFFu), ""},
      {"HeaderOnly", packed.substr(0, kSzddHeaderSize), ""},
      // The header's length is the file's length: what the stream holds beyond it is dropped.
      {"HeaderSaysLess", WithLength(packed, n - 1000), fresh.substr(0, n - 1000)},
      {"NotSzddAtAll", "plain bytes, not compressed", "", true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TFaultServer server;
    server.Serve("/game.dat_", row.Served);
    TFaultWorld world(server);
    const fs::path data = world.App / "data";
    fs::create_directories(data);
    WriteFile(data / "game.dat", kOld);
    world.PublishControl(OneFileControl(server.Url("/game.dat_"), data.string(), true));

    EXPECT_EQ(world.Run(), "");
    EXPECT_TRUE(world.Reported("Finished processing update control file"));
    EXPECT_EQ(world.Reported("Cannot expand compressed file " + data.string() + "\\game.dat_"),
              row.Expanded.empty() && !row.NotSzdd);
    if (row.Expanded.empty()) {
      EXPECT_EQ(ReadFile(data / "game.dat"), kOld);
      EXPECT_EQ(ReadFile(data / "game.dat_"), row.Served);  // kept, never destroyed
      EXPECT_EQ(DirNames(data), Sorted({"game.dat", "game.dat_"}));
    } else {
      EXPECT_TRUE(ReadFile(data / "game.dat") == row.Expanded);
      EXPECT_EQ(DirNames(data), std::vector<std::string>{"game.dat"});
    }
  }
}

// ---- A read-only target directory ----

// Root ignores permission bits, so the directory is a tmpfs mounted read-only.
TEST(ReadOnlyTarget, DownloadFailsAndTheOldFileStays) {
  for (const TNetUpdateType type : {httpUpdate, fileUpdate}) {
    SCOPED_TRACE(type == httpUpdate ? "http" : "file copy");
    TFaultServer server;
    server.Serve("/game.dat", PatternBody(20000));
    TFaultWorld world(server);
    const fs::path data = world.App / "data";
    TTmpfsMount mount(data, 1 << 20);
    if (!mount.Mounted()) GTEST_SKIP() << mount.Error();
    WriteFile(data / "game.dat", kOld);
    if (!mount.MakeReadOnly()) GTEST_SKIP() << mount.Error();
    std::string error;
    if (type == httpUpdate) {
      world.PublishControl(OneFileControl(server.Url("/game.dat"), data.string()));
      error = world.Run();
      // A file that cannot be created is an error of the platform that leaves the run, after
      // the run has closed its connection.
      EXPECT_NE(error.find("Cannot create the file"), std::string::npos) << error;
      EXPECT_TRUE(world.Reported("Closed Internet connection"));
    } else {
      const fs::path src = world.Dir.Path() / "srv";
      fs::create_directories(src);
      WriteFile(src / "game.dat", PatternBody(20000));
      WriteFile(src / "update.ini", OneFileControl((src / "game.dat").string(), data.string()));
      world.Engine->UpdateType = fileUpdate;
      world.Engine->URL = (src / "update.ini").string();
      EXPECT_EQ(world.Run(), "");
      // A copy that fails is a failed download, reported as such.
      EXPECT_TRUE(world.Reported("Cannot download update file"));
    }
    EXPECT_EQ(ReadFile(data / "game.dat"), kOld);
    EXPECT_EQ(DirNames(data), std::vector<std::string>{"game.dat"});
  }
}

// ---- A disk that fills up ----

struct TFullRow {
  const char* Name;
  std::string Served;  // served as /<File>
  const char* File;
  bool Compressed;
  const char* Seeded;
  const char* Outcome;  // "exception" or a status text
  std::vector<std::string> Remaining;
};

std::string CabinetOfZeros(const TTempDir& dir, std::size_t size) {
  WriteFile(dir / "payload.txt", std::string(size, '\0'));
  EXPECT_EQ(RunProgram({"gcab", "-c", "-z", "-n", dir / "zeros.cab", dir / "payload.txt"}).ExitCode,
            0);
  return ReadFile(dir / "zeros.cab");
}

TEST(FullDisk, EveryWriteThatRunsOutOfSpaceLeavesTheOldFileAndNoTemporaryFile) {
  TTempDir staging;
  constexpr std::size_t kBig = 4 << 20;  // four times the disk
  const TFullRow rows[] = {
      {"PlainDownload",
       PatternBody(kBig),
       "game.dat",
       false,
       "game.dat",
       "exception",
       {"game.dat"}},
      // Our own SZDD compressor: mscompress takes seconds for four mebibytes.
      {"SzddExpansion",
       SzddCompress(std::string(kBig, '\0'), '\0'),
       "game.dat_",
       true,
       "game.dat",
       "Cannot expand compressed file",
       {"game.dat", "game.dat_"}},
      {"CabinetExtraction",
       CabinetOfZeros(staging, kBig),
       "zeros.cab",
       false,
       "payload.txt",
       "Error decompressing CAB file",
       {"payload.txt", "zeros.cab"}},
  };
  for (const TFullRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TFaultServer server;
    server.Serve(std::string("/") + row.File, row.Served);
    TFaultWorld world(server);
    const fs::path data = world.App / "data";
    TTmpfsMount mount(data, 1 << 20);
    if (!mount.Mounted()) GTEST_SKIP() << mount.Error();
    WriteFile(data / row.Seeded, kOld);
    world.PublishControl(
        OneFileControl(server.Url(std::string("/") + row.File), data.string(), row.Compressed));

    const std::string error = world.Run();
    if (std::string(row.Outcome) == "exception") {
      EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
      EXPECT_TRUE(world.Reported("Closed Internet connection"));
    } else {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(world.Reported(row.Outcome)) << row.Outcome;
    }
    EXPECT_EQ(ReadFile(data / row.Seeded), kOld);
    EXPECT_EQ(DirNames(data), row.Remaining);
  }
}

}  // namespace
}  // namespace zen::test
