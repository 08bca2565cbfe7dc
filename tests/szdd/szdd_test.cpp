#include <gtest/gtest.h>
#include <mspack.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/files.h"
#include "platform/szdd.h"
#include "tests/support/test_support.h"
#include "tests/szdd/szdd_cases.h"

namespace zen {
namespace {

namespace fs = std::filesystem;

TPosixFileSystem files;
using test::DirectoryNames;
using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

struct TSample {
  const char* Name;
  std::string Data;
  // msexpand and mscompress handle about half a megabyte a second: they get the small inputs.
  bool ForSlowPeers = true;
};

std::string Repeat(const std::string& s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

std::string AllBytes() {
  std::string s;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>((b * 7 + round) & 0xFF));
  }
  return s;
}

// Inputs that exercise the format's corners: nothing at all, fewer bytes than a control group,
// the ring's initial spaces, overlapping copies, matches across the ring's wrap-around, data
// that does not compress, and several encoder blocks.
std::vector<TSample> Samples() {
  return {
      {"empty", ""},
      {"one_byte", "x"},
      {"fifteen_bytes", "abcdefghijklmno"},
      {"leading_spaces", std::string(40, ' ') + "after the spaces" + std::string(20, ' ')},
      {"single_run", std::string(100000, 'a')},
      {"text", Repeat("The quick brown fox jumps over the lazy dog. 0123456789\n", 3000)},
      {"all_byte_values", AllBytes()},
      {"random", test::RandomBytes(200000, 7)},
      {"random_then_repeat",
       test::RandomBytes(5000, 3) + test::RandomBytes(5000, 3) + test::RandomBytes(3000, 4)},
      {"several_blocks", Repeat(test::RandomBytes(3000, 11), 900), false},
  };
}

// libmspack's expansion, called directly.
bool MspackExpand(const std::string& src, const std::string& dst) {
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  if (d == nullptr) return false;
  const int rc = d->decompress(d, const_cast<char*>(src.c_str()), const_cast<char*>(dst.c_str()));
  mspack_destroy_szdd_decompressor(d);
  return rc == MSPACK_ERR_OK;
}

TEST(SzddCompress, HeaderCarriesMagicNameCharacterAndLength) {
  const std::string packed = SzddCompress(std::string(45568, 'z'), 'e');
  ASSERT_GE(packed.size(), kSzddHeaderSize);
  EXPECT_EQ(packed.substr(0, 8), std::string("SZDD\x88\xF0\x27\x33", 8));
  EXPECT_EQ(packed[8], 'A');
  EXPECT_EQ(packed[9], 'e');
  EXPECT_EQ(packed.substr(10, 4), std::string("\x00\xB2\x00\x00", 4));  // 45568 LE
  EXPECT_TRUE(SzddIsHeader(packed));
}

// Our output must read back with our expansion, with libmspack and with Debian's msexpand.
TEST(SzddCompress, OutputExpandsIdenticallyWithEveryReader) {
  TTempDir dir;
  for (const auto& sample : Samples()) {
    SCOPED_TRACE(sample.Name);
    const std::string packed = SzddCompress(sample.Data, 'x');
    const std::string src = dir / (std::string(sample.Name) + ".bi_");
    WriteFile(src, packed);

    std::string mem;
    ASSERT_TRUE(SzddExpand(packed, mem));
    EXPECT_TRUE(mem == sample.Data);

    const std::string ours = dir / (std::string(sample.Name) + ".ours");
    ASSERT_TRUE(SzddExpandFile(files, src, ours));
    EXPECT_TRUE(ReadFile(ours) == sample.Data);

    const std::string lib = dir / (std::string(sample.Name) + ".mspack");
    ASSERT_TRUE(MspackExpand(src, lib));
    EXPECT_TRUE(ReadFile(lib) == sample.Data);

    if (!sample.ForSlowPeers) continue;
    const auto run = test::RunProgram({"msexpand"}, packed);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Out == sample.Data) << "msexpand gave " << run.Out.size() << " bytes";
  }
}

TEST(SzddCompress, CompressesRedundantDataAndBoundsGrowthOfRandomData) {
  const std::string text =
      Repeat("The quick brown fox jumps over the lazy dog. 0123456789\n", 3000);
  // A reference carries at most 18 bytes in 17 bits: 11.8 % is the format's best.
  EXPECT_LT(SzddCompress(text, 0).size(), text.size() / 8);
  EXPECT_LT(SzddCompress(std::string(100000, 'a'), 0).size(), 12000u);
  // Eight literals cost nine bytes: never more than that plus the header and one control byte.
  const std::string random = test::RandomBytes(100000, 5);
  EXPECT_LE(SzddCompress(random, 0).size(), kSzddHeaderSize + (random.size() + 7) / 8 * 9);
}

// Debian's mscompress is a compressor nobody here wrote: our expansion must read it. (mscompress
// writes wrong data for inputs under 16 bytes, so only larger inputs are compared.)
TEST(SzddExpandFile, ReadsFilesOfAnotherCompressor) {
  TTempDir dir;
  for (const auto& sample : Samples()) {
    if (sample.Data.size() < 16 || !sample.ForSlowPeers) continue;
    SCOPED_TRACE(sample.Name);
    const std::string plain = dir / (std::string(sample.Name) + ".dat");
    WriteFile(plain, sample.Data);
    ASSERT_EQ(test::RunProgram({"mscompress", plain}).ExitCode, 0);
    std::string expanded;
    ASSERT_TRUE(SzddGetExpandedName(files, plain + "_", expanded));
    EXPECT_EQ(expanded, plain);  // mscompress appends '_' and stores no character
    const std::string out = dir / (std::string(sample.Name) + ".out");
    ASSERT_TRUE(SzddExpandFile(files, plain + "_", out));
    EXPECT_TRUE(ReadFile(out) == sample.Data);
  }
}

TEST(SzddGetExpandedName, NamesFromHeaderCharacter) {
  TTempDir dir;
  struct TCase {
    const char* Name;
    const char* File;
    char Stored;
    const char* Expected;
  } cases[] = {
      {"underscore_replaced", "game.ex_", 'e', "game.exe"},
      {"no_underscore_kept", "game.dat", 'e', "game.dat"},
      {"zero_drops_appended_underscore", "game.exe_", '\0', "game.exe"},
      {"lone_underscore_kept", "_", '\0', "_"},
      {"underscore_inside_name_ignored", "a_b.dat", 'x', "a_b.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path sub = dir.Path() / c.Name;
    fs::create_directory(sub);
    const std::string path = (sub / c.File).string();
    WriteFile(path, SzddCompress("content", c.Stored));
    std::string expanded = "unchanged";
    ASSERT_TRUE(SzddGetExpandedName(files, path, expanded));
    EXPECT_EQ(expanded, (sub / c.Expected).string());
  }
}

TEST(SzddGetExpandedName, RefusesWhatIsNotSzdd) {
  TTempDir dir;
  WriteFile(dir / "plain.ex_", "MZ this is a program, not compressed");
  WriteFile(dir / "short.ex_", std::string("SZDD\x88\xF0\x27\x33", 8));  // header cut short
  WriteFile(dir / "mode_b.ex_", std::string("SZDD\x88\xF0\x27\x33"
                                            "Be\0\0\0\0",
                                            14));
  for (const std::string name : {"plain.ex_", "short.ex_", "mode_b.ex_", "missing.ex_", ""}) {
    SCOPED_TRACE(name);
    std::string expanded = "unchanged";
    EXPECT_FALSE(
        SzddGetExpandedName(files, name.empty() ? dir.Path().string() : dir / name, expanded));
    EXPECT_EQ(expanded, "unchanged");
  }
}

// A failed expansion never leaves a half-written target or a stray temporary file, and never
// touches the source.
TEST(SzddExpandFile, FailureLeavesTargetAndSourceWhole) {
  test::ExpectFailuresLeaveTargetAndSourceWhole(
      [](const std::string& source, const std::string& target) {
        return SzddExpandFile(files, source, target);
      });
}

// A write that fails part-way (here: the file-size limit, as a full disk would) keeps the old
// file whole and leaves no temporary file behind. Run in a child so the limit stays there.
TEST(SzddExpandFile, WriteFailurePartWayKeepsTheOldFile) {
  TTempDir dir;
  WriteFile(dir / "game.ex_", SzddCompress(test::RandomBytes(1 << 20, 9), 'e'));
  WriteFile(dir / "game.exe", "old program");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(SzddExpandFile(files, dir / "game.ex_", dir / "game.exe") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the expansion reported success";
  EXPECT_EQ(ReadFile(dir / "game.exe"), "old program");
  EXPECT_EQ(DirectoryNames(dir.Path()), (std::vector<std::string>{"game.ex_", "game.exe"}));
}

TEST(SzddExpandFile, MissingSourceOrTargetDirectoryFails) {
  TTempDir dir;
  EXPECT_FALSE(SzddExpandFile(files, dir / "missing.ex_", dir / "missing.exe"));
  WriteFile(dir / "a.ex_", SzddCompress("abc", 'e'));
  EXPECT_FALSE(SzddExpandFile(files, dir / "a.ex_", dir / "no/such/dir/a.exe"));
  EXPECT_EQ(DirectoryNames(dir.Path()), (std::vector<std::string>{"a.ex_"}));
}

TEST(SzddExpandFile, ReplacementKeepsPermissionBitsOfTheOldFile) {
  TTempDir dir;
  WriteFile(dir / "game.ex_", SzddCompress("new program", 'e'));
  WriteFile(dir / "game.exe", "old program");
  ASSERT_EQ(::chmod((dir / "game.exe").c_str(), 0750), 0);
  ASSERT_TRUE(SzddExpandFile(files, dir / "game.ex_", dir / "game.exe"));
  EXPECT_EQ(ReadFile(dir / "game.exe"), "new program");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "game.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(SzddExpandFile, ExpandsOntoItsOwnName) {
  TTempDir dir;
  WriteFile(dir / "data.bin", SzddCompress("expanded in place", 0));
  ASSERT_TRUE(SzddExpandFile(files, dir / "data.bin", dir / "data.bin"));
  EXPECT_EQ(ReadFile(dir / "data.bin"), "expanded in place");
}

TEST(SzddExpand, StopsAtHeaderLengthAndRejectsShortStreams) {
  std::string packed = SzddCompress("0123456789", 0);
  packed[10] = 4;  // claim only four bytes
  std::string out;
  ASSERT_TRUE(SzddExpand(packed, out));
  EXPECT_EQ(out, "0123");
  packed[10] = 11;  // one more than the stream holds
  EXPECT_FALSE(SzddExpand(packed, out));
  EXPECT_FALSE(SzddExpand("SZDD", out));
}

// A back reference to a ring position never written yet reads the initial spaces.
TEST(SzddExpand, UnwrittenRingReadsAsSpaces) {
  std::string packed = std::string(
      "SZDD\x88\xF0\x27\x33"
      "A\0\x05\0\0\0",
      14);
  packed += std::string("\x00\x00\x02", 3);  // control 0: a reference to ring 0, length 5
  std::string out;
  ASSERT_TRUE(SzddExpand(packed, out));
  EXPECT_EQ(out, "     ");
}

}  // namespace
}  // namespace zen
