// The POSIX readers of the formats' files and of the locale: the file half of the INI read
// limit, and the locale's date format when no usable locale is chosen. (The Windows readers
// have their own tests in tests/win32/.)
#include <gtest/gtest.h>

#include "platform/dates.h"
#include "platform/ini.h"
#include "tests/support/test_support.h"

namespace zen {
namespace {

// Only the first kIniMaxFileSize bytes count, from a file as from a text: a line that crosses
// the limit ends there.
TEST(IniFile, ReadLimitEndsTheTextOfAFile) {
  std::string text = "[a]\n";
  while (text.size() < kIniMaxFileSize - 100) text += "; padding padding padding\n";
  text += "before=1\n";
  text += "cut=" + std::string(kIniMaxFileSize - text.size() - 4 - 3, 'v') + "abcdef\n[b]\nk=1\n";
  test::TTempDir tmp;
  test::WriteFile(tmp / "big.ini", text);
  const TIniFile fromFile = ReadIniFile(tmp / "big.ini");
  const TIniFile fromText = TIniFile::FromText(text);
  for (const TIniFile* ini : {&fromFile, &fromText}) {
    EXPECT_EQ(ini->ReadString("a", "before", ""), "1");
    const std::string cut = ini->ReadString("a", "cut", "");
    EXPECT_EQ(cut.substr(cut.size() - 3), "abc");
    EXPECT_FALSE(ini->SectionExists("b"));
  }
}

TEST(Dates, LocaleWithoutADateFormatFallsBack) {
  test::TScopedEnv all("LC_ALL", "C");
  const TDateSettings fallback = DateSettingsFromLocale();
  EXPECT_EQ(fallback.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(fallback.DateSeparator, '/');
  test::TScopedEnv unknown("LC_ALL", "xx_NOWHERE.UTF-8");
  EXPECT_EQ(DateSettingsFromLocale().ShortDateFormat, "dd/mm/yyyy");
}

}  // namespace
}  // namespace zen
