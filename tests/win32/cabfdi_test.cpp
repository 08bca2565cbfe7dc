// ExtractCabinet on Windows (cabinet.dll under the Windows file service), against the cabinets
// gcab made at build time: the same files, names and last-write times as the Linux build's
// extraction (cabextract's files; the stored times read as UTC, in a zone that is not UTC), and
// nothing half-written in place of a good file when a cabinet is damaged.
#include "cabfdi/cabfdi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/wide.h"
#include "tests/support/test_support.h"
#include "tests/win32/archive_files.h"

namespace zen {
namespace {

namespace fs = std::filesystem;
using test::Archive;
using test::TreeOf;
using test::TTempDir;
using test::Utf8Of;
using test::Utf8Path;

TWin32FileSystem files;

// Seconds since 1970 of a stored MS-DOS date and time read as UTC.
int64_t DosSeconds(unsigned date, unsigned time) {
  const std::chrono::year_month_day day{std::chrono::year{static_cast<int>(1980 + (date >> 9))},
                                        std::chrono::month{(date >> 5) & 0x0F},
                                        std::chrono::day{date & 0x1F}};
  return std::chrono::sys_days{day}.time_since_epoch().count() * 86400LL + (time >> 11) * 3600 +
         ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
}

// The last-write time of the file at path, in seconds since 1970.
int64_t LastWriteSeconds(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data));
  const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

TEST(Win32ExtractCabinet, GivesTheReferenceFilesNamesAndTimes) {
  // Stored and MSZIP data, directories, an empty file, UTF-8 names; the stored times become
  // last-write times without a zone conversion (the tests run in UTC+9).
  std::map<std::string, int64_t> times;
  for (const auto& [name, stored] : test::StoredTimes()) {
    times[name] = DosSeconds(stored.first, stored.second);
  }
  for (const char* cabinet : {"stored", "mszip", "utf8"}) {
    SCOPED_TRACE(cabinet);
    TTempDir tmp;
    fs::create_directories(tmp.Path() / "out");  // only one missing level is made
    const std::string target = Utf8Of(tmp.Path() / "out") + "\\";
    EXPECT_EQ(ExtractCabinet(files, Archive(std::string(cabinet) + ".cab"), target), 0);
    const auto tree = TreeOf(tmp.Path() / "out", true);
    EXPECT_EQ(tree, TreeOf(Utf8Path(Archive("reference/" + std::string(cabinet))), true));
    for (const auto& [file, contents] : tree) {
      if (contents == "<dir>") continue;
      SCOPED_TRACE(file);
      ASSERT_EQ(times.count(file), 1u);
      EXPECT_EQ(LastWriteSeconds(tmp.Path() / "out" / Utf8Path(file)), times[file]);
    }
  }
}

TEST(Win32ExtractCabinet, DamagedCabinetKeepsTheGoodFileAndLeavesNoPart) {
  // truncated.cab breaks off inside big.bin, whose end the system's decoder still announces:
  // the installed big.bin must stay, and no temporary file may be left.
  TTempDir tmp;
  fs::create_directories(tmp.Path() / "out");
  test::WriteFile(tmp.Path() / "out/big.bin", "the installed version");
  const std::string target = Utf8Of(tmp.Path() / "out") + "\\";
  EXPECT_EQ(ExtractCabinet(files, Archive("truncated.cab"), target), -1);
  const auto tree = TreeOf(tmp.Path() / "out", true);
  EXPECT_EQ(tree.at("big.bin"), "the installed version");
  const auto reference = TreeOf(Utf8Path(Archive("reference/mszip")), true);
  for (const auto& [file, contents] : tree) {
    SCOPED_TRACE(file);
    ASSERT_EQ(reference.count(file), 1u);  // nothing but the cabinet's own names
    if (file != "big.bin") {
      EXPECT_TRUE(contents == reference.at(file));
    }
  }
}

TEST(Win32ExtractCabinet, IncompleteSetWritesNothing) {
  TTempDir tmp;
  for (const char* name : {"span1.cab", "span2.cab"}) {
    fs::copy_file(Utf8Path(test::Fixture(name)), tmp.Path() / name);
  }
  EXPECT_EQ(
      ExtractCabinet(files, Utf8Of(tmp.Path() / "span1.cab"), Utf8Of(tmp.Path() / "out") + "\\"),
      -1);
  EXPECT_FALSE(fs::exists(tmp.Path() / "out"));
  fs::copy_file(Utf8Path(test::Fixture("span3.cab")), tmp.Path() / "span3.cab");
  EXPECT_EQ(
      ExtractCabinet(files, Utf8Of(tmp.Path() / "span1.cab"), Utf8Of(tmp.Path() / "out") + "\\"),
      0);
  EXPECT_EQ(TreeOf(tmp.Path() / "out", true).size(), 4u);  // a.txt, big.bin, sub, sub\z.txt
}

}  // namespace
}  // namespace zen
