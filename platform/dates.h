// The dates of formats/dates.h as this system gives them: the user's short date format from the
// locale, and reading a date against the current year of the clock.
#pragma once

#include <cstdint>
#include <string>

#include "formats/dates.h"

namespace zen {

// The user's short date format, mapped to the notation above. POSIX: from LC_ALL / LC_TIME /
// LANG through nl_langinfo(D_FMT); the C and POSIX locales (no locale chosen) give the default.
// Windows: the user's LOCALE_SSHORTDATE (GetLocaleInfoEx). Anything that cannot be mapped gives
// "dd/mm/yyyy" with '/'.
TDateSettings DateSettingsFromLocale();
// The current year of the local clock.
int CurrentYear();
// TryStrToDate (formats/dates.h) with the current year of the local clock.
[[nodiscard]] bool TryStrToDate(const std::string& text, const TDateSettings& settings,
                                int32_t& date);
// Throws EPlatformError(ecConvert) "'<text>' is not a valid date" when the text is no date.
int32_t StrToDate(const std::string& text, const TDateSettings& settings);

}  // namespace zen
