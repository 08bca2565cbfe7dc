#include "platform/dates.h"

#include <gtest/gtest.h>

#include "formats/error.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

TEST(Dates, EncodeDecodeKnownDays) {
  int32_t d = 0;
  ASSERT_TRUE(TryEncodeDate(1980, 1, 1, d));
  EXPECT_EQ(d, kDefaultDate1980);
  ASSERT_TRUE(TryEncodeDate(1899, 12, 30, d));
  EXPECT_EQ(d, 0);
  ASSERT_TRUE(TryEncodeDate(2001, 3, 15, d));
  EXPECT_EQ(d, 36965);
  ASSERT_TRUE(TryEncodeDate(2000, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(2001, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(2001, 4, 31, d));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, d));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, d));
  EXPECT_FALSE(TryEncodeDate(2001, 13, 1, d));

  // Round trip across the whole valid range, leap days included.
  int32_t first = 0, last = 0;
  ASSERT_TRUE(TryEncodeDate(1, 1, 1, first));
  ASSERT_TRUE(TryEncodeDate(9999, 12, 31, last));
  for (int32_t day = first; day <= last; day += 37) {
    int y = 0, m = 0, dd = 0;
    DecodeDate(day, y, m, dd);
    int32_t back = 0;
    ASSERT_TRUE(TryEncodeDate(y, m, dd, back)) << day;
    ASSERT_EQ(back, day);
  }
}

TEST(Dates, TwoDigitYearSlidingWindow) {
  EXPECT_EQ(ExpandTwoDigitYear(76, 2026), 1976);
  EXPECT_EQ(ExpandTwoDigitYear(75, 2026), 2075);
  EXPECT_EQ(ExpandTwoDigitYear(0, 2026), 2000);
  EXPECT_EQ(ExpandTwoDigitYear(99, 2026), 1999);
  EXPECT_EQ(ExpandTwoDigitYear(49, 2000), 2049);
  EXPECT_EQ(ExpandTwoDigitYear(50, 2000), 1950);
}

struct TDateCase {
  const char* Name;
  const char* Format;
  char Separator;
  const char* Text;
  int Year, Month, Day;  // 0: must not convert
};

const TDateCase kDateCases[] = {
    {"dmy", "dd/mm/yyyy", '/', "15/03/2001", 2001, 3, 15},
    {"dmy_single_digits", "dd/mm/yyyy", '/', "5/3/2001", 2001, 3, 5},
    {"dmy_blanks_around", "dd/mm/yyyy", '/', "  15/03/2001 ", 2001, 3, 15},
    {"mdy", "mm/dd/yyyy", '/', "03/15/2001", 2001, 3, 15},
    {"ymd", "yyyy/mm/dd", '-', "2001-03-15", 2001, 3, 15},
    {"dot_separator", "dd/mm/yyyy", '.', "15.03.2001", 2001, 3, 15},
    {"two_digit_year", "dd/mm/yy", '/', "15/03/01", 2001, 3, 15},
    {"two_digit_year_old", "dd/mm/yy", '/', "15/03/80", 1980, 3, 15},
    {"year_left_out", "dd/mm/yyyy", '/', "15/03", 2026, 3, 15},
    {"wrong_separator", "dd/mm/yyyy", '/', "15.03.2001", 0, 0, 0},
    {"format_separator_is_not_used", "dd.mm.yyyy", '/', "15.03.2001", 0, 0, 0},
    {"swapped_order", "dd/mm/yyyy", '/', "03/15/2001", 0, 0, 0},
    {"day_31_of_april", "dd/mm/yyyy", '/', "31/04/2001", 0, 0, 0},
    {"trailing_text", "dd/mm/yyyy", '/', "15/03/2001x", 0, 0, 0},
    {"four_parts", "dd/mm/yyyy", '/', "15/03/2001/1", 0, 0, 0},
    {"trailing_separator", "dd/mm/yyyy", '/', "15/03/", 0, 0, 0},
    {"one_number", "dd/mm/yyyy", '/', "15", 0, 0, 0},
    {"five_digit_year", "dd/mm/yyyy", '/', "15/03/20010", 0, 0, 0},
    {"sign", "dd/mm/yyyy", '/', "-1/03/2001", 0, 0, 0},
    {"empty", "dd/mm/yyyy", '/', "", 0, 0, 0},
};

void PrintTo(const TDateCase& c, std::ostream* os) {
  *os << c.Name;
}

class DateTextTest : public testing::TestWithParam<TDateCase> {};

TEST_P(DateTextTest, ConvertsInFormatOrder) {
  const TDateCase& c = GetParam();
  const TDateSettings s{c.Format, c.Separator};
  int32_t d = -1;
  const bool ok = TryStrToDate(c.Text, s, 2026, d);
  if (c.Year == 0) {
    EXPECT_FALSE(ok) << c.Text;
    return;
  }
  ASSERT_TRUE(ok) << c.Text;
  int32_t expected = 0;
  ASSERT_TRUE(TryEncodeDate(c.Year, c.Month, c.Day, expected));
  EXPECT_EQ(d, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DateTextTest, testing::ValuesIn(kDateCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(Dates, StrToDateThrowsConvertError) {
  const TDateSettings s;
  EXPECT_EQ(StrToDate("01/01/1980", s), kDefaultDate1980);
  try {
    (void)StrToDate("31/02/2001", s);
    FAIL();
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecConvert);
    EXPECT_STREQ(e.what(), "'31/02/2001' is not a valid date");
  }
}

TEST(Dates, DateToStrFollowsFormatAndSeparator) {
  int32_t d = 0;
  ASSERT_TRUE(TryEncodeDate(2001, 3, 5, d));
  EXPECT_EQ(DateToStr(d, {"dd/mm/yyyy", '/'}), "05/03/2001");
  EXPECT_EQ(DateToStr(d, {"d/m/yy", '.'}), "5.3.01");
  EXPECT_EQ(DateToStr(d, {"yyyy/MM/dd", '-'}), "2001-03-05");
  EXPECT_EQ(DateToStr(d, {"mm/dd/yyyy", '/'}), "03/05/2001");
  ASSERT_TRUE(TryEncodeDate(33, 1, 2, d));
  EXPECT_EQ(DateToStr(d, {"dd/mm/yyyy", '/'}), "02/01/0033");
  // What one format writes, the same settings read back.
  for (const TDateSettings& s : {TDateSettings{"dd/mm/yyyy", '/'}, TDateSettings{"yyyy/mm/dd", '-'},
                                 TDateSettings{"m/d/yyyy", '.'}}) {
    ASSERT_TRUE(TryEncodeDate(2026, 12, 16, d));
    int32_t back = 0;
    ASSERT_TRUE(TryStrToDate(DateToStr(d, s), s, back)) << s.ShortDateFormat;
    EXPECT_EQ(back, d);
  }
}

TEST(Dates, LocaleFormatsAreMapped) {
  struct {
    const char* Strftime;
    const char* Format;
    char Separator;
  } cases[] = {
      {"%d/%m/%Y", "dd/mm/yyyy", '/'}, {"%d.%m.%Y", "dd/mm/yyyy", '.'},
      {"%m/%d/%y", "mm/dd/yy", '/'},   {"%Y-%m-%d", "yyyy/mm/dd", '-'},
      {"%F", "yyyy/mm/dd", '-'},       {"%D", "mm/dd/yy", '/'},
      {"%-d.%-m.%Y", "d/m/yyyy", '.'}, {"%e/%m/%Y", "d/mm/yyyy", '/'},
  };
  for (const auto& c : cases) {
    TDateSettings s;
    ASSERT_TRUE(DateSettingsFromStrftime(c.Strftime, s)) << c.Strftime;
    EXPECT_EQ(s.ShortDateFormat, c.Format) << c.Strftime;
    EXPECT_EQ(s.DateSeparator, c.Separator) << c.Strftime;
  }
  TDateSettings s;
  EXPECT_FALSE(DateSettingsFromStrftime("%a %b %e", s));
  EXPECT_FALSE(DateSettingsFromStrftime("%d/%d/%Y", s));
}

// The pictures of the user's short date format on Windows (LOCALE_SSHORTDATE).
TEST(Dates, WindowsPicturesAreMapped) {
  struct {
    const char* Picture;
    const char* Format;  // "" when the picture cannot be mapped
    char Separator;
  } cases[] = {
      {"M/d/yyyy", "m/d/yyyy", '/'},
      {"dd.MM.yyyy", "dd/mm/yyyy", '.'},
      {"yyyy-MM-dd", "yyyy/mm/dd", '-'},
      {"dd/MM/yy", "dd/mm/yy", '/'},
      {"d. M. yyyy", "d/m/yyyy", '.'},
      {"yyyy'.'MM'.'dd", "yyyy/mm/dd", '.'},
      {"d-M-y", "d/m/yy", '-'},
      {"yyyyMMdd", "yyyy/mm/dd", '/'},
      {"dd MMM yyyy", "", 0},
      {"dddd, d MMMM yyyy", "", 0},
      {"gg yyyy/MM/dd", "", 0},
      {"dd/MM", "", 0},
      {"dd/MM/yyyy/dd", "", 0},
      {"hh:mm", "", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    TDateSettings s;
    s.ShortDateFormat = "unchanged";
    EXPECT_EQ(DateSettingsFromPicture(c.Picture, s), *c.Format != 0) << c.Picture;
    EXPECT_EQ(s.ShortDateFormat, *c.Format ? c.Format : "unchanged") << c.Picture;
    if (*c.Format) {
      EXPECT_EQ(s.DateSeparator, c.Separator) << c.Picture;
    }
  }
}

}  // namespace
}  // namespace zen
