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

// A strftime-style format such as "%d.%m.%Y" (a locale's, see platform/dates.h) mapped to the
// notation above; false when the format does not name day, month and year exactly once each.
[[nodiscard]] bool DateSettingsFromStrftime(const std::string& fmt, TDateSettings& out);
// A Windows date picture such as "dd.MM.yyyy" or "M/d/yyyy" (the user's LOCALE_SSHORTDATE, see
// platform/dates.h) mapped likewise: d/dd the day, M/MM the month, y/yy the two-digit and yyy or
// more the full year; the first character after the first field, also one in quotes ('.'), is
// the separator. False when day, month and year are not each there exactly once as numbers
// (names of days or months, an era, another letter).
[[nodiscard]] bool DateSettingsFromPicture(const std::string& picture, TDateSettings& out);

[[nodiscard]] bool TryEncodeDate(int year, int month, int day, int32_t& date);
void DecodeDate(int32_t date, int& year, int& month, int& day);

// Completes a year of one or two digits by the 50-year sliding window around currentYear.
int ExpandTwoDigitYear(int year, int currentYear);

// Reads a date, with currentYear for the year-less and two-digit forms (platform/dates.h reads
// the current year from the clock).
[[nodiscard]] bool TryStrToDate(const std::string& text, const TDateSettings& settings,
                                int currentYear, int32_t& date);
std::string DateToStr(int32_t date, const TDateSettings& settings);

}  // namespace zen
