// Date values and their conversion to and from text by a short date format.
//
// A date value is a day count: days since 30 December 1899, so 1 January 1980 is 29221 and a
// later date is a greater value. Valid years are 1 to 9999.
//
// Short date format: the order of day, month and year is that of the first 'd', 'm' or 'y'
// (any case) in the format. When formatting, "d"/"dd" give the day without/with a leading
// zero, "m"/"mm" the month likewise, "yy" the year's last two digits, "yyy" or more letters
// the full year; longer runs of d or m give the two-digit form (names of days and months are
// not supported). Each "/" stands for the date separator; every other character is copied.
//
// Reading a date (TryStrToDate): optional blanks, then two or three numbers of 1 to 4 digits
// separated by the date separator, in the format's order, then optional blanks, then the end.
// With two numbers the year is left out and the current year is used (the two numbers are day
// and month in the format's order). A year written with one or two digits is completed by a
// sliding window of 50 years: with C = current year - 50, the year becomes the one with those
// last two digits in C .. C + 99 (in 2026: 76 -> 1976, 75 -> 2075, 00 -> 2000).
#pragma once

#include <cstdint>
#include <string>

namespace zen {

constexpr int32_t kDefaultDate1980 = 29221;  // 1 January 1980

struct TDateSettings {
  std::string ShortDateFormat = "dd/mm/yyyy";
  char DateSeparator = '/';
};

// The user's short date format, from LC_ALL / LC_TIME / LANG through nl_langinfo(D_FMT), mapped
// to the notation above. The C and POSIX locales (no locale chosen) and anything that cannot be
// mapped give "dd/mm/yyyy" with '/'.
TDateSettings DateSettingsFromLocale();
// The mapping itself, for a strftime-style format such as "%d.%m.%Y"; false when the format
// does not name day, month and year exactly once each.
[[nodiscard]] bool DateSettingsFromStrftime(const std::string& fmt, TDateSettings& out);

[[nodiscard]] bool TryEncodeDate(int year, int month, int day, int32_t& date);
void DecodeDate(int32_t date, int& year, int& month, int& day);

// Completes a year of one or two digits by the 50-year sliding window around currentYear.
int ExpandTwoDigitYear(int year, int currentYear);

[[nodiscard]] bool TryStrToDate(const std::string& text, const TDateSettings& settings,
                                int32_t& date);
// The same with an explicit current year (for the year-less and two-digit forms).
[[nodiscard]] bool TryStrToDate(const std::string& text, const TDateSettings& settings,
                                int currentYear, int32_t& date);
// Throws EPlatformError(ecConvert) "'<text>' is not a valid date" when the text is no date.
int32_t StrToDate(const std::string& text, const TDateSettings& settings);
std::string DateToStr(int32_t date, const TDateSettings& settings);

}  // namespace zen
