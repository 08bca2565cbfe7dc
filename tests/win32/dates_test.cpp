// Dates on Windows: the user's short date format (LOCALE_SSHORTDATE), which the user changes
// in the control panel (SetLocaleInfo here), and the current year of the local clock.
#include "platform/dates.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace zen {
namespace {

// Sets the user's short date format for the lifetime of the object, then restores it.
class TScopedShortDate {
 public:
  explicit TScopedShortDate(const wchar_t* picture) {
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, old_, 128);
    set_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture) != 0;
  }
  ~TScopedShortDate() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, old_); }
  bool Set() const { return set_; }

 private:
  wchar_t old_[128] = {};
  bool set_ = false;
};

TEST(Win32Dates, TheUsersShortDateFormatIsUsed) {
  struct {
    const wchar_t* Picture;
    const char* Format;
    char Separator;
    const char* Text;  // 24 December 2026 written in that format
  } cases[] = {
      {L"dd.MM.yyyy", "dd/mm/yyyy", '.', "24.12.2026"},
      {L"M/d/yyyy", "m/d/yyyy", '/', "12/24/2026"},
      {L"yyyy-MM-dd", "yyyy/mm/dd", '-', "2026-12-24"},
      // Names of months cannot be read or written here: the default instead.
      {L"dd MMMM yyyy", "dd/mm/yyyy", '/', "24/12/2026"},
  };
  int32_t christmas = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 24, christmas));
  for (const auto& c : cases) {
    TScopedShortDate date(c.Picture);
    ASSERT_TRUE(date.Set());
    const TDateSettings settings = DateSettingsFromLocale();
    EXPECT_EQ(settings.ShortDateFormat, c.Format) << c.Format;
    EXPECT_EQ(settings.DateSeparator, c.Separator) << c.Format;
    EXPECT_EQ(DateToStr(christmas, settings), c.Text);
    EXPECT_EQ(StrToDate(c.Text, settings), christmas) << c.Text;
  }
}

TEST(Win32Dates, AYearLeftOutIsTheClocksYear) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(CurrentYear(), now.wYear);
  int32_t date = 0;
  ASSERT_TRUE(TryStrToDate("3/4", TDateSettings(), date));
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  EXPECT_EQ(year, now.wYear);
  EXPECT_EQ(month, 4);
  EXPECT_EQ(day, 3);
}

}  // namespace
}  // namespace zen
