/*
 * Supplies the current local year and the user's date settings, read from the first non-empty
 * locale variable and left at the defaults when that locale gives nothing usable.
 */
#include "platform/dates.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <ctime>

namespace zen {

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

TDateSettings DateSettingsFromLocale() {
  TDateSettings fallback;
  const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
  std::string chosen;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v && *v) {
      chosen = v;
      break;
    }
  }
  if (chosen.empty() || chosen == "C" || chosen == "POSIX" || chosen.rfind("C.", 0) == 0) {
    return fallback;
  }
  // A separate locale object leaves the process-wide locale alone. The format is copied before
  // freelocale, since it belongs to that object.
  locale_t loc = newlocale(LC_TIME_MASK, chosen.c_str(), static_cast<locale_t>(nullptr));
  if (!loc) return fallback;
  const std::string fmt = nl_langinfo_l(D_FMT, loc);
  freelocale(loc);
  TDateSettings result;
  if (!DateSettingsFromStrftime(fmt, result)) return fallback;
  return result;
}

}  // namespace zen
