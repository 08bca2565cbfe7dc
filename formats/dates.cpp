#include "formats/dates.h"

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

bool DateSettingsFromStrftime(const std::string& fmt, TDateSettings& out) {
  std::string format;
  char separator = 0;
  int seen[3] = {0, 0, 0};  // d, m, y
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      if (separator == 0 && !format.empty()) separator = c;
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
    const char* piece = nullptr;
    switch (conversion) {
      case 'd':
        piece = unpadded ? "d" : "dd";
        ++seen[0];
        break;
      case 'e':
        piece = "d";
        ++seen[0];
        break;
      case 'm':
        piece = unpadded ? "m" : "mm";
        ++seen[1];
        break;
      case 'y':
        piece = "yy";
        ++seen[2];
        break;
      case 'Y':
        piece = "yyyy";
        ++seen[2];
        break;
      case 'D':
        return DateSettingsFromStrftime("%m/%d/%y", out);
      case 'F':
        return DateSettingsFromStrftime("%Y-%m-%d", out);
      default:
        return false;
    }
    if (!format.empty()) format += '/';
    format += piece;
  }
  if (seen[0] != 1 || seen[1] != 1 || seen[2] != 1) return false;
  out.ShortDateFormat = format;
  out.DateSeparator = separator ? separator : '/';
  return true;
}

bool DateSettingsFromPicture(const std::string& picture, TDateSettings& out) {
  std::string format;
  char separator = 0;
  int seen[3] = {0, 0, 0};  // d, M, y
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    const char* piece = nullptr;
    if (c == 'd' && run <= 2) {
      piece = run == 1 ? "d" : "dd";
      ++seen[0];
    } else if (c == 'M' && run <= 2) {
      piece = run == 1 ? "m" : "mm";
      ++seen[1];
    } else if (c == 'y') {
      piece = run <= 2 ? "yy" : "yyyy";
      ++seen[2];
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
      if (separator == 0 && !format.empty() && literal != 0) separator = literal;
      i += run;
      continue;
    }
    if (!format.empty()) format += '/';
    format += piece;
    i += run;
  }
  if (seen[0] != 1 || seen[1] != 1 || seen[2] != 1) return false;
  out.ShortDateFormat = format;
  out.DateSeparator = separator ? separator : '/';
  return true;
}

}  // namespace zen
