/*
 * Checks how the text of a control file becomes typed values: strings, versions, paths, booleans,
 * integers, the strict file count and the checksums of a file entry. Most tests build a
 * TControlFile from a literal with FromText and compare what its readers return; one loads from
 * disk through TPosixFileSystem. Path reads also need a TNetUpdate, because the engine expands
 * prefixes such as {APP} and raises OnConvertPrefix. The tests share the kExample text and the
 * fixed Windows directories, but no mutable state, so they can run in any order.
 */
#include "netupdate/control.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/ascii.h"
#include "formats/error.h"
#include "netupdate/netupdate.h"
#include "platform/dirs.h"
#include "platform/posix/files.h"
#include "tests/support/fakes.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

// Directories as a Windows machine would give them.
struct TFixedDirs : test::TFakeDirs {
  // The second directory is what {APP} expands to in the path tests, so "{APP}\game.exe" must read
  // as "C:\Games\Quelmar\game.exe" on whatever system runs them.
  TFixedDirs() : TFakeDirs("C:\\WINDOWS", "C:\\Games\\Quelmar", "C:\\TEMP\\") {}
};

// An engine on those directories (the platform is copied into it).
struct TWindowsEngine {
  // Must stay declared before Engine: members are built in declaration order and destroyed in
  // reverse, so the directories outlive the engine that points to them. A copy of this struct
  // would still point to the Dirs of the original.
  TFixedDirs Dirs;
  TNetUpdate Engine{TPlatform{.Dirs = &Dirs}};
};

// Shared by two tests, so a changed value affects both. Section and key names deliberately mix
// cases ([FILES], [File1], [file2]), and entry 2 has no targetdir, which gives the tests a missing
// key.
const char kExample[] =
    "[update]\n"
    "newversion=1,0,0,2\n"
    "localversion={APP}\\game.exe\n"
    "\n"
    "[action]\n"
    "msg=Version 1.0.0.2 of the game is available.\n"
    "query=Install version 1.0.0.2 now?\n"
    "AskURL=0\n"
    "runafter={APP}\\postinst.exe /q\n"
    "\n"
    "[application]\n"
    "appupdate=1\n"
    "appname={APP}\\ZentrelLoader.exe\n"
    "appcomps={APP}\\ZentrelLoader.ex_\n"
    "\n"
    "[FILES]\n"
    "Count=2\n"
    "\n"
    "[File1]\n"
    "url=game.cab\n"
    "descr=Game program\n"
    "newversion=1,0,0,2\n"
    "localversion={APP}\\game.exe\n"
    "targetdir={APP}\n"
    "\n"
    "[file2]\n"
    "url=ZentrelLoader.ex_\n"
    "compressed=$1\n";

TEST(ControlFile, ReadsEveryTypeWithItsConversion) {
  TWindowsEngine windows;
  TNetUpdate& nu = windows.Engine;
  const TControlFile c = TControlFile::FromText(kExample);
  EXPECT_EQ(c.Version("update", "newversion"), "1,0,0,2");
  EXPECT_EQ(c.Path(nu, "update", "localversion"), "C:\\Games\\Quelmar\\game.exe");
  // Text returns the same value that Path expanded one line earlier with its prefix untouched.
  EXPECT_EQ(c.Text("update", "localversion"), "{APP}\\game.exe");
  EXPECT_EQ(c.Text("action", "msg"), "Version 1.0.0.2 of the game is available.");
  // The default passed is the opposite of the stored 0, so a reader that ignored the file would
  // fail here.
  EXPECT_FALSE(c.Boolean("action", "AskURL", true));
  EXPECT_EQ(c.Path(nu, "action", "runafter"), "C:\\Games\\Quelmar\\postinst.exe /q");
  EXPECT_EQ(c.Integer("application", "appupdate"), 1);
  EXPECT_EQ(c.Count(), 2);
  EXPECT_EQ(c.Text(FileSection(1), "url"), "game.cab");
  EXPECT_EQ(c.Path(nu, FileSection(1), "targetdir"), "C:\\Games\\Quelmar");
  // A leading $ marks hexadecimal, so "$1" reads as 1.
  EXPECT_EQ(c.Integer(FileSection(2), "compressed"), 1);
  EXPECT_EQ(c.Path(nu, FileSection(2), "targetdir"), "");
  EXPECT_EQ(c.Date("update", "date"), "");
}

// Integer takes a value whole or not at all: "1x" gives 0, not the leading 1. Count, by contrast,
// throws on such text.
TEST(ControlFile, MissingEmptyAndNonNumericValuesGiveDefaults) {
  const TControlFile c = TControlFile::FromText(
      "[action]\nAskURL=\nquery=\n[application]\nappupdate=yes\n[file1]\ncompressed=1x\n");
  EXPECT_TRUE(c.Boolean("action", "AskURL", true)) << "empty counts as missing";
  EXPECT_TRUE(TControlFile::FromText("").Boolean("action", "AskURL", true));
  EXPECT_EQ(c.Integer("application", "appupdate"), 0);
  EXPECT_EQ(c.Integer("file1", "compressed"), 0);
  EXPECT_EQ(c.Text("action", "query"), "");
  EXPECT_FALSE(c.Count());
}

TEST(ControlFile, ReadsByTheNamedKeysWithTheirDefaults) {
  TWindowsEngine windows;
  TNetUpdate& nu = windows.Engine;
  const TControlFile c = TControlFile::FromText(kExample);
  EXPECT_EQ(c.Version(keys::kUpdateNewVersion), "1,0,0,2");
  EXPECT_EQ(c.Path(nu, keys::kAppName), "C:\\Games\\Quelmar\\ZentrelLoader.exe");
  EXPECT_FALSE(c.Boolean(keys::kAskURL));
  EXPECT_TRUE(TControlFile::FromText("").Boolean(keys::kAskURL)) << "AskURL defaults to true";
  EXPECT_EQ(c.Integer(keys::kAppUpdate), 1);
  // File entry keys go to [fileN] (any case of the section name), N given with the read.
  EXPECT_EQ(c.Text(keys::kFileUrl, 1), "game.cab");
  EXPECT_EQ(c.Text(keys::kFileUrl, 2), "ZentrelLoader.ex_");
  // Reading past the last entry is no error: with no [file3] section the text is simply empty.
  EXPECT_EQ(c.Text(keys::kFileUrl, 3), "");
  EXPECT_EQ(c.Integer(keys::kFileCompressed, 2), 1);
  EXPECT_EQ(c.Integer(keys::kFileCompressed, 1), 0);
  EXPECT_EQ(c.Path(nu, keys::kFileTargetDir, 1), "C:\\Games\\Quelmar");
  EXPECT_TRUE(c.HasFileList());
  EXPECT_FALSE(TControlFile::FromText("[files]\ncount=\n").HasFileList());
  EXPECT_TRUE(TControlFile::FromText("[files]\ncount=x\n").HasFileList()) << "set, if not valid";
}

// Three kinds of result: the number itself from 1 to 2147483647, 0 for "file" plus digits that are
// no valid entry number (zero, a leading zero, too large), and -1 for any other name. Too many
// digits must give 0, not a wrapped number.
TEST(ControlFile, FileEntryNumbersAreTheSectionsARunWrites) {
  // Names a run reads, and the number each stands for; "file" in any ASCII case, also under a
  // C locale whose lower case of 'I' is not 'i'.
  const std::vector<std::pair<std::string, int64_t>> entries = {
      {"file1", 1}, {"FILE12", 12}, {"FiLe3", 3}, {"file2147483647", 2147483647}};
  for (const auto& [name, number] : entries) EXPECT_EQ(FileEntryNumber(name), number) << name;
  // Of that shape, but a run never writes them.
  for (const char* name : {"file0", "file01", "file2147483648", "file99999999999"})
    EXPECT_EQ(FileEntryNumber(name), 0) << name;
  // Other names; bytes beyond ASCII are never folded ("\xC6" is a capital ae in Latin-1,
  // "\xC4\xB1" a dotless i in UTF-8).
  for (const char* name :
       {"file", "files", "file1a", "file-1", "file 1", "profile1", "\xC6ILE1", "f\xC4\xB1le1"})
    EXPECT_EQ(FileEntryNumber(name), -1) << name;
}

TEST(ControlFile, HighestFileEntryIsTheHighestSectionARunReads) {
  EXPECT_EQ(TControlFile::FromText("").HighestFileEntry(), 0);
  // The count key plays no part: count=5 still gives 0, since neither [file01] nor [file0] is a
  // valid entry.
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=5\n[file01]\n[file0]\n").HighestFileEntry(), 0);
  // Sections may come in any order and repeat in another case. [file07] and [file99x] are passed
  // over, which leaves 7 as the highest.
  EXPECT_EQ(TControlFile::FromText("[file3]\n[FILE7]\n[file07]\n[file99x]\n[file2]\n[file7]\n")
                .HighestFileEntry(),
            7);
  EXPECT_EQ(TControlFile::FromText("[file2147483647]\n[file2147483648]\n").HighestFileEntry(),
            2147483647);
}

TEST(ControlFile, CountIsStrict) {
  EXPECT_FALSE(TControlFile::FromText("[files]\ncount=\n").Count());
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=0\n").Count(), 0);
  // A negative count is returned as it stands, so callers have to cope with values below zero.
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=-2\n").Count(), -2);
  // The quotes are removed before conversion, then $10 is read as hexadecimal 16.
  EXPECT_EQ(TControlFile::FromText("[files]\ncount=\"$10\"\n").Count(), 16);
  // Caught by hand instead of with EXPECT_THROW because the category and the exact message are
  // checked too.
  try {
    (void)TControlFile::FromText("[files]\ncount=two\n").Count();
    FAIL() << "no exception";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecConvert);
    EXPECT_STREQ(e.what(), "'two' is not a valid integer value");
  }
}

// The handler changes the path in place through its reference. It is raised even when the key is
// missing, with an empty string, so a handler must accept empty input.
TEST(ControlFile, PathReadsRaiseConvertPrefixOncePerRead) {
  TNetUpdate nu{TPlatform{}};
  std::vector<std::string> seen;
  nu.OnConvertPrefix = [&](TNetUpdate&, std::string& path) {
    seen.push_back(path);
    if (path == "{GAME}") path = "/games/q";
  };
  const TControlFile c = TControlFile::FromText("[file1]\ntargetdir={GAME}\nurl=a\n");
  EXPECT_EQ(c.Path(nu, "file1", "targetdir"), "/games/q");
  EXPECT_EQ(c.Path(nu, "file1", "localversion"), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"{GAME}", ""}));
}

TEST(ControlFile, FilesOnDiskAndLongValues) {
  test::TTempDir tmp;
  test::WriteFile(tmp / "c.ini", "[action]\r\nmsg=" + std::string(3000, 'm') + "\r\n");
  TPosixFileSystem files;
  // The path is joined with a backslash on purpose: the file must still be found through the POSIX
  // file system.
  const TControlFile c(files, tmp.Path().string() + "\\c.ini");
  // Values are cut without an error: of the 3000 characters written, the first 2047 come back.
  EXPECT_EQ(c.Text("action", "msg"), std::string(2047, 'm'));
  // A file that does not exist reads like an empty one; the constructor does not throw.
  const TControlFile missing(files, tmp / "none.ini");
  EXPECT_FALSE(missing.Count());
  EXPECT_EQ(missing.Text("update", "date"), "");
}

// Giving another key the type ctPath, or taking it away, changes which values are expanded, so
// this list has to be updated along with the key tables.
TEST(ControlFile, ExactlyTheNamedKeysArePrefixConverted) {
  std::set<std::string> converted;
  for (const TControlKey& k : ControlKeys()) {
    if (k.Type == ctPath) converted.insert(std::string(k.Section) + "." + std::string(k.Key));
  }
  for (const TControlKey& k : FileEntryKeys()) {
    // Entry sections are numbered, so "fileN" stands in for the section name here.
    if (k.Type == ctPath) converted.insert("fileN." + std::string(k.Key));
  }
  EXPECT_EQ(converted,
            (std::set<std::string>{"update.localversion", "application.appname",
                                   "application.appcomps", "action.htmldlg", "action.runbefore",
                                   "action.showURL", "action.runafter", "fileN.url",
                                   "fileN.localversion", "fileN.targetdir"}));
  EXPECT_EQ(FileSection(12), "file12");
}

// The checksum keys of a file entry: set and valid, not set (or empty), or set but not valid,
// which marks the entry as one a run refuses.
TEST(ControlFile, ChecksumKeysParseStrictly) {
  // 64 hexadecimal digits in upper case. HexDigest writes lower case, hence the AsciiLower in the
  // comparison below.
  const std::string digest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  // The cases sit on the borders: the largest 64-bit size is accepted and one more is malformed;
  // digests of 62 and 66 digits fail, as does one of 64 characters ending in x. A malformed value
  // is also left unset, while size=0 counts as set. A bad expandedsha256 does not mark the entry.
  struct {
    std::string Lines;  // of [file1]
    bool HasSha256;
    std::optional<uint64_t> Size;
    bool Malformed;
  } cases[] = {
      {"sha256=" + digest + "\nsize=4\n", true, 4, false},
      {"SHA256 = \"" + digest + "\"\nSize=0\n", true, 0, false},
      {"sha256=\nsize=\n", false, std::nullopt, false},
      {"size=18446744073709551615\n", false, UINT64_MAX, false},
      {"size=18446744073709551616\n", false, std::nullopt, true},
      {"size=0x10\n", false, std::nullopt, true},
      {"size=+1\n", false, std::nullopt, true},
      {"size=1 000\n", false, std::nullopt, true},
      {"sha256=" + digest.substr(2) + "\n", false, std::nullopt, true},
      {"sha256=" + digest + "00\n", false, std::nullopt, true},
      {"sha256=" + digest.substr(1) + "x\n", false, std::nullopt, true},
      {"expandedsha256=nonsense\n", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    const TControlFile control = TControlFile::FromText("[file1]\nurl=a\n" + c.Lines);
    const TFileChecksum checksum = control.Checksum(1);
    EXPECT_EQ(checksum.Sha256.has_value(), c.HasSha256);
    if (c.HasSha256) {
      EXPECT_EQ(HexDigest(*checksum.Sha256), AsciiLower(digest));
    }
    EXPECT_EQ(checksum.Size, c.Size);
    EXPECT_EQ(checksum.Malformed, c.Malformed);
  }
}

}  // namespace
}  // namespace zen
