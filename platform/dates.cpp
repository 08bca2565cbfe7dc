/*
 * Supplies the clock's current year to the date parser and adds a form that throws.
 */
#include "platform/dates.h"

#include "formats/error.h"

namespace zen {

bool TryStrToDate(const std::string& text, const TDateSettings& settings, int32_t& date) {
  return TryStrToDate(text, settings, CurrentYear(), date);
}

int32_t StrToDate(const std::string& text, const TDateSettings& settings) {
  int32_t date = 0;
  if (!TryStrToDate(text, settings, date)) {
    // A text of 70 characters is quoted as its first 64 and "...".
    const std::string shown = text.size() > 64 ? text.substr(0, 64) + "..." : text;
    throw EPlatformError(ecConvert, "'" + shown + "' is not a valid date");
  }
  return date;
}

}  // namespace zen
