#include "formats/dates.h"

#include <algorithm>
#include <iterator>

#include "formats/ascii.h"

namespace zen {

namespace {

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1 January of year 1 (day 0) to the given date, proleptic Gregorian.
int64_t DaysFromCivilStart(int y, int m, int d) {
  const int64_t py = y - 1;
  int64_t days = py * 365 + py / 4 - py / 100 + py / 400;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  return days + d - 1;
}

const int64_t kEpochOffset = DaysFromCivilStart(1899, 12, 30);

enum TOrder { oDMY, oMDY, oYMD };

TOrder OrderOf(const std::string& format) {
  for (char c : format) {
    switch (c) {
      case 'd':
      case 'D':
        return oDMY;
      case 'm':
      case 'M':
        return oMDY;
      case 'y':
      case 'Y':
        return oYMD;
      default:
        break;
    }
  }
  return oDMY;
}

// Where the day, the month and the year stand among the three numbers of a date.
struct TFieldPositions {
  int Day;
  int Month;
  int Year;
};

constexpr TFieldPositions PositionsOf(TOrder order) {
  switch (order) {
    case oMDY:
      return {1, 0, 2};
    case oYMD:
      return {2, 1, 0};
    default:
      return {0, 1, 2};
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, int32_t& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  date = static_cast<int32_t>(DaysFromCivilStart(year, month, day) - kEpochOffset);
  return true;
}

void DecodeDate(int32_t date, int& year, int& month, int& day) {
  // Civil-from-days on a 400-year cycle (146097 days), valid for every int32 input.
  int64_t z = static_cast<int64_t>(date) + kEpochOffset;  // days since 0001-01-01
  int64_t cycles = z >= 0 ? z / 146097 : (z - 146096) / 146097;
  int64_t rest = z - cycles * 146097;  // 0 .. 146096
  int y = static_cast<int>(cycles * 400) + 1;
  for (;;) {
    const int len = IsLeap(y) ? 366 : 365;
    if (rest < len) break;
    rest -= len;
    ++y;
  }
  int m = 1;
  while (rest >= DaysInMonth(y, m)) {
    rest -= DaysInMonth(y, m);
    ++m;
  }
  year = y;
  month = m;
  day = static_cast<int>(rest) + 1;
}

int ExpandTwoDigitYear(int year, int currentYear) {
  const int century = currentYear - 50;
  int y = year + (century / 100) * 100;
  if (y < century) y += 100;
  return y;
}

bool TryStrToDate(const std::string& text, const TDateSettings& settings, int currentYear,
                  int32_t& date) {
  int numbers[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  for (;;) {
    int value = 0;
    int nd = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      if (++nd > 4) return false;
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (nd == 0) return false;
    numbers[count] = value;
    digits[count] = nd;
    ++count;
    if (count == 3 || i >= n || text[i] != settings.DateSeparator) break;
    ++i;
  }
  while (i < n && IsBlank(text[i])) ++i;
  if (i != n || count < 2) return false;

  const TFieldPositions at = PositionsOf(OrderOf(settings.ShortDateFormat));
  int y = currentYear;
  int m = 0;
  int d = 0;
  if (count == 2) {
    // Day and month in the order's sequence; the year is the current one.
    const bool monthFirst = at.Month < at.Day;
    m = numbers[monthFirst ? 0 : 1];
    d = numbers[monthFirst ? 1 : 0];
  } else {
    d = numbers[at.Day];
    m = numbers[at.Month];
    y = numbers[at.Year];
    if (digits[at.Year] <= 2) y = ExpandTwoDigitYear(y, currentYear);
  }
  return TryEncodeDate(y, m, d, date);
}

std::string DateToStr(int32_t date, const TDateSettings& settings) {
  int y = 0, m = 0, d = 0;
  DecodeDate(date, y, m, d);
  auto two = [](int v) {
    std::string s = std::to_string(v % 100);
    return s.size() < 2 ? "0" + s : s;
  };
  std::string out;
  const std::string& f = settings.ShortDateFormat;
  for (std::size_t i = 0; i < f.size();) {
    const char c = f[i];
    const char lc = AsciiLower(c);
    if (lc == 'd' || lc == 'm' || lc == 'y') {
      std::size_t run = 0;
      while (i < f.size() && AsciiLower(f[i]) == lc) {
        ++run;
        ++i;
      }
      const int v = lc == 'd' ? d : lc == 'm' ? m : y;
      if (lc == 'y') {
        if (run <= 2) {
          out += two(v);
        } else {
          std::string s = std::to_string(v);
          while (s.size() < 4) s = "0" + s;
          out += s;
        }
      } else {
        out += run == 1 ? std::to_string(v) : two(v);
      }
      continue;
    }
    out += c == '/' ? settings.DateSeparator : c;
    ++i;
  }
  return out;
}

namespace {

// A short date format being translated from a system's notation: each of day, month and year
// once, in the notation's order, separated by '/' (the separator's place in the format).
enum TDateField { dfDay, dfMonth, dfYear };

struct TFormatBuilder {
  std::string Format;
  char Separator = 0;
  int Seen[3] = {0, 0, 0};

  // A literal of the notation: the first one after a field is the separator.
  void Literal(char c) {
    if (Separator == 0 && !Format.empty()) Separator = c;
  }
  // A field of the notation, written as piece ("d", "mm", "yyyy", ...).
  void Add(TDateField field, const char* piece) {
    if (!Format.empty()) Format += '/';
    Format += piece;
    ++Seen[field];
  }
  // True, with out set, when each field stood once ('/' when no separator stood).
  bool Finish(TDateSettings& out) const {
    if (Seen[dfDay] != 1 || Seen[dfMonth] != 1 || Seen[dfYear] != 1) return false;
    out.ShortDateFormat = Format;
    out.DateSeparator = Separator ? Separator : '/';
    return true;
  }
};

// The strftime conversions of a day, a month or a year, and their pieces of a short date format
// (padded, and with GNU's '-' flag).
struct TConversion {
  char Letter;
  TDateField Field;
  const char* Padded;
  const char* Unpadded;
};

constexpr TConversion kConversions[] = {{'d', dfDay, "dd", "d"},
                                        {'e', dfDay, "d", "d"},
                                        {'m', dfMonth, "mm", "m"},
                                        {'y', dfYear, "yy", "yy"},
                                        {'Y', dfYear, "yyyy", "yyyy"}};

}  // namespace

bool DateSettingsFromStrftime(const std::string& fmt, TDateSettings& out) {
  TFormatBuilder format;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      format.Literal(c);
      continue;
    }
    if (++i >= fmt.size()) return false;
    char conversion = fmt[i];
    // GNU flags: '-' drops the padding (%-d is "5"); the others do not change the order.
    bool unpadded = false;
    while ((conversion == '-' || conversion == '_' || conversion == '0' || conversion == '^' ||
            conversion == '#') &&
           i + 1 < fmt.size()) {
      unpadded = unpadded || conversion == '-';
      conversion = fmt[++i];
    }
    if (conversion == 'D') return DateSettingsFromStrftime("%m/%d/%y", out);
    if (conversion == 'F') return DateSettingsFromStrftime("%Y-%m-%d", out);
    const auto known = std::find_if(std::begin(kConversions), std::end(kConversions),
                                    [&](const TConversion& k) { return k.Letter == conversion; });
    if (known == std::end(kConversions)) return false;
    format.Add(known->Field, unpadded ? known->Unpadded : known->Padded);
  }
  return format.Finish(out);
}

bool DateSettingsFromPicture(const std::string& picture, TDateSettings& out) {
  TFormatBuilder format;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (c == 'd' && run <= 2) {
      format.Add(dfDay, run == 1 ? "d" : "dd");
    } else if (c == 'M' && run <= 2) {
      format.Add(dfMonth, run == 1 ? "m" : "mm");
    } else if (c == 'y') {
      format.Add(dfYear, run <= 2 ? "yy" : "yyyy");
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      return false;  // names, eras, anything else this notation cannot show
    } else {
      // A literal: one character, or quoted text ('' inside quotes is a quote).
      char literal = c;
      if (c == '\'') {
        literal = i + 1 < picture.size() ? picture[i + 1] : 0;
        std::size_t end = i + 1;
        while (end < picture.size() &&
               (picture[end] != '\'' || (end + 1 < picture.size() && picture[end + 1] == '\''))) {
          end += picture[end] == '\'' ? 2 : 1;
        }
        run = end + 1 - i;
      } else {
        run = 1;
      }
      if (literal != 0) format.Literal(literal);
    }
    i += run;
  }
  return format.Finish(out);
}

}  // namespace zen
