/*
 * Takes the local year and the user's short date picture from Windows.
 */
#include "platform/dates.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace zen {

int CurrentYear() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now.wYear;
}

TDateSettings DateSettingsFromLocale() {
  wchar_t picture[128] = {};
  TDateSettings result;
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, picture, 128) == 0 ||
      !DateSettingsFromPicture(WideToUtf8(picture), result)) {
    // A fresh object, so nothing a failed parse wrote into result gets out.
    return TDateSettings();
  }
  return result;
}

}  // namespace zen
