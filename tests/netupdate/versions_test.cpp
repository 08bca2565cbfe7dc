#include <gtest/gtest.h>

#include "formats/dates.h"
#include "netupdate/netupdate.h"
#include "platform/posix/store.h"
#include "platform/store.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(ZEN_TEST_DATA_DIR "/pe/") + name;
}

struct TParseCase {
  const char* Name;
  const char* Text;
  int32_t MS, LS;
};

void PrintTo(const TParseCase& c, std::ostream* os) {
  *os << c.Name;
}

const TParseCase kParseCases[] = {
    {"plain", "1,2,3,4", 0x00010002, 0x00030004},
    {"blanks_before_parts", " 1, 2, 3, 4", 0x00010002, 0x00030004},
    {"hex_parts", "$10,0x1,x2,0X3", 0x00100001, 0x00020003},
    {"parts_modulo_65536", "65537,2,65536,4", 0x00010002, 0x00000004},
    {"minus_one_is_65535", "-1,0,0,1", static_cast<int32_t>(0xFFFF0000), 1},
    {"all_ones_first_word", "65535,65535,1,1", -1, 0x00010001},
    {"dots", "1.0.0.2", -1, -1},
    {"three_parts", "1,0,0", 0x00010000, -1},
    {"five_parts", "1,0,0,2,5", 0x00010000, -1},
    {"bad_second", "1,a,0,2", 0x00010000, -1},
    {"bad_third", "1,0,b,2", 0x00010000, -1},
    {"bad_first", "a,0,0,2", -1, -1},
    {"trailing_blank", "1,0,0,2 ", 0x00010000, -1},
    {"empty", "", -1, -1},
};

class ParseVersionTest : public testing::TestWithParam<TParseCase> {};

TEST_P(ParseVersionTest, GivesWordsOrInvalidMarks) {
  const TVersionPair p = ParseVersionString(GetParam().Text);
  EXPECT_EQ(p.MS, GetParam().MS);
  EXPECT_EQ(p.LS, GetParam().LS);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseVersionTest, testing::ValuesIn(kParseCases),
                         [](const auto& p) { return std::string(p.param.Name); });

struct TNewerCase {
  const char* Name;
  const char* Version;
  const char* File;  // fixture name; "" for an empty path
  bool Newer;
};

void PrintTo(const TNewerCase& c, std::ostream* os) {
  *os << c.Name;
}

const TNewerCase kNewerCases[] = {
    {"newer_than_1_0_0_9", "1,0,0,10", "ver-1.0.0.9-x64.dll", true},
    {"equal_is_not_newer", "1,0,0,10", "ver-1.0.0.10-x64.dll", false},
    {"older_than_1_0_1_0", "1,0,0,10", "ver-1.0.1.0-x64.dll", false},
    {"pe32_file", "1,0,0,10", "ver-1.0.0.9-x86.dll", true},
    {"major_decides", "2,0,0,0", "ver-1.0.1.0-x64.dll", true},
    {"missing_file", "2,0,0,0", "missing.dll", true},
    {"file_without_version", "0,0,0,1", "noversion-x64.dll", true},
    {"first_part_above_32767_is_not_newer_than_none", "32768,0,0,0", "missing.dll", false},
    {"empty_version", "", "ver-1.0.1.0-x64.dll", true},
    {"empty_path", "1,0,0,0", "", true},
    {"dotted_text", "1.0.0.2", "missing.dll", false},
    {"three_parts", "1,0,0", "missing.dll", false},
    {"five_parts", "1,0,0,2,5", "missing.dll", false},
    {"letter_second", "1,a,0,2", "missing.dll", false},
    {"letter_third", "1,0,b,2", "missing.dll", false},
    {"all_ones_is_invalid", "65535,65535,1,1", "missing.dll", false},
};

class IsNewerTest : public testing::TestWithParam<TNewerCase> {};

TEST_P(IsNewerTest, ComparesWithFileVersion) {
  const TNewerCase& c = GetParam();
  TNetUpdate nu{TPlatform{}};
  const std::string path = *c.File ? Fixture(c.File) : "";
  EXPECT_EQ(nu.IsNewerVersion(c.Version, path), c.Newer);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsNewerTest, testing::ValuesIn(kNewerCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(FileVersion, EnginePathsWithBackslashes) {
  const std::string dir = ZEN_TEST_DATA_DIR "/pe";
  EXPECT_EQ(GetFileVersion(dir + "\\.\\ver-1.0.0.9-x86.dll"), (TVersionPair{0x00010000, 9}));
  EXPECT_EQ(GetFileVersion(dir + "\\missing.dll"), (TVersionPair{-1, -1}));
}

// Records every call so tests can see that nothing touches the store.
class TRecordingStore : public TMemoryUserStore {
 public:
  int Calls = 0;
  void OpenKey(const std::string& k) override {
    ++Calls;
    TMemoryUserStore::OpenKey(k);
  }
  std::optional<std::string> ReadString(const std::string& k, const std::string& n) override {
    ++Calls;
    return TMemoryUserStore::ReadString(k, n);
  }
  void WriteString(const std::string& k, const std::string& n, const std::string& v) override {
    ++Calls;
    TMemoryUserStore::WriteString(k, n, v);
  }
};

class RememberedTest : public testing::Test {
 protected:
  TPlatform Platform() {
    TPlatform p;
    p.Store = &store;
    p.Dates = &dates;
    return p;
  }
  static int32_t Date(int y, int m, int d) {
    int32_t v = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, v));
    return v;
  }
  TRecordingStore store;
  TDateSettings dates;
};

TEST_F(RememberedTest, DefaultsTouchNothing) {
  TNetUpdate nu(Platform());
  EXPECT_EQ(nu.GetLastURL(), "");
  nu.SetLastURL("x");
  EXPECT_EQ(nu.GetLastDate(), kDefaultDate1980);
  nu.SetLastDate(Date(2001, 3, 15));
  EXPECT_EQ(store.Calls, 0);

  // Save alone is not enough while Section is empty.
  nu.LastURLEntry.Save = true;
  EXPECT_EQ(nu.GetLastURL(), "");
  nu.SetLastDate(Date(2001, 3, 15));
  EXPECT_EQ(nu.GetLastDate(), kDefaultDate1980);
  EXPECT_EQ(store.Calls, 0);
}

TEST_F(RememberedTest, RoundTripUnderKeyAndSection) {
  TNetUpdate nu(Platform());
  nu.LastURLEntry = {true, "software\\Zentrel", "LastUpdate"};
  EXPECT_EQ(nu.GetLastURL(), "");
  EXPECT_EQ(store.Tree().Keys.count("software\\zentrel"), 1u) << "reading creates Key";
  EXPECT_EQ(store.Tree().Keys.count("software\\zentrel\\lastupdate"), 0u);

  nu.SetLastURL("{APP}\\next.ini");
  EXPECT_EQ(nu.GetLastURL(), "{APP}\\next.ini") << "stored unconverted";
  nu.SetLastDate(Date(2001, 3, 15));
  EXPECT_EQ(store.ReadString("SOFTWARE\\ZENTREL\\LASTUPDATE", "LastDate"), "15/03/2001");
  EXPECT_EQ(nu.GetLastDate(), Date(2001, 3, 15));

  // The active short date format decides the text, both ways.
  dates = {"yyyy/mm/dd", '-'};
  nu.SetLastDate(Date(2002, 1, 2));
  EXPECT_EQ(store.ReadString("software\\Zentrel\\LastUpdate", "LastDate"), "2002-01-02");
  EXPECT_EQ(nu.GetLastDate(), Date(2002, 1, 2));
}

TEST_F(RememberedTest, SaveFalseStillReadsTheDateOnly) {
  store.WriteString("software\\Zentrel\\LastUpdate", "LastDate", "15/03/2001");
  store.WriteString("software\\Zentrel\\LastUpdate", "LastURL", "http://old/c.ini");
  TNetUpdate nu(Platform());
  nu.LastURLEntry = {false, "software\\Zentrel", "LastUpdate"};
  EXPECT_EQ(nu.GetLastDate(), Date(2001, 3, 15));
  EXPECT_EQ(nu.GetLastURL(), "");
  nu.SetLastURL("http://new/c.ini");
  nu.SetLastDate(Date(2005, 1, 1));
  EXPECT_EQ(store.ReadString("software\\Zentrel\\LastUpdate", "LastURL"), "http://old/c.ini");
  EXPECT_EQ(store.ReadString("software\\Zentrel\\LastUpdate", "LastDate"), "15/03/2001");
}

TEST_F(RememberedTest, UnconvertibleRememberedDateCountsAs1980) {
  TNetUpdate nu(Platform());
  nu.LastURLEntry = {true, "k", "s"};
  for (const char* text : {"garbage", "31/02/2001", "2001-03-15", ""}) {
    store.WriteString("k\\s", "LastDate", text);
    EXPECT_EQ(nu.GetLastDate(), kDefaultDate1980) << text;
  }
}

TEST_F(RememberedTest, FileStoreSurvivesAProcessRestart) {
  test::TTempDir tmp;
  TFileUserStore fileStore(tmp / "zentrel");
  TPlatform p;
  p.Store = &fileStore;
  p.Dates = &dates;
  {
    TNetUpdate nu(p);
    nu.LastURLEntry = {true, "software\\Zentrel", "LastUpdate"};
    nu.SetLastURL("http://redirect/c.ini");
    nu.SetLastDate(Date(2026, 12, 16));
  }
  TFileUserStore reopened(tmp / "zentrel");
  p.Store = &reopened;
  TNetUpdate nu(p);
  nu.LastURLEntry = {true, "software\\Zentrel", "LastUpdate"};
  EXPECT_EQ(nu.GetLastURL(), "http://redirect/c.ini");
  EXPECT_EQ(nu.GetLastDate(), Date(2026, 12, 16));
}

}  // namespace
}  // namespace zen
