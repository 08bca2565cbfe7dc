#include "formats/ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

namespace zen {
namespace {

// Only the 52 ASCII letters change; the bytes next to them in the table ('@', '[', '`', '{'),
// digits, controls and every byte from 0x80 up (Latin-1 letters, UTF-8 sequences) stay.
TEST(Ascii, OnlyTheAsciiLettersChangeCase) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char lower = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
    const char upper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
    EXPECT_EQ(AsciiLower(c), lower) << b;
    EXPECT_EQ(AsciiUpper(c), upper) << b;
  }
  EXPECT_EQ(AsciiLower(std::string_view("FiLe1 [Ä\xC3\x84] @Z`")), "file1 [Ä\xC3\x84] @z`");
  EXPECT_EQ(AsciiUpper(std::string_view("{app}\\Ißx")), "{APP}\\IßX");
  EXPECT_EQ(AsciiLower(std::string_view("a\0B", 3)), std::string("a\0b", 3));
}

TEST(Ascii, ComparisonsIgnoreOnlyAsciiCase) {
  struct TCase {
    std::string_view A, B;
    bool Equal, Starts, Ends;  // A == B, A starts with B, A ends with B
  } cases[] = {
      {"", "", true, true, true},
      {"Setup.CAB", "setup.cab", true, true, true},
      {"setup.cab", ".CAB", false, false, true},
      {"setup.cab", "SETUP", false, true, false},
      {"setup.cab", "setup.cab.", false, false, false},  // longer than the text
      {"cab", ".cab", false, false, false},
      {"HTTP/1.1 200", "http/", false, true, false},
      {"LOCATION: x", "Location:", false, true, false},       // 'I' is 'i', whatever the locale
      {"\xC3\x84.cab", "\xC3\xA4.cab", false, false, false},  // Ä and ä are not ASCII
      {"@[`{", "`{@[", false, false, false},                  // neighbours of the letters
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " | " + std::string(c.B));
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.A, c.B), c.Equal);
    EXPECT_EQ(EqualsIgnoreAsciiCase(c.B, c.A), c.Equal);
    EXPECT_EQ(StartsWithIgnoreAsciiCase(c.A, c.B), c.Starts);
    EXPECT_EQ(EndsWithIgnoreAsciiCase(c.A, c.B), c.Ends);
  }
  static_assert(EqualsIgnoreAsciiCase("FILE1", "file1"));
}

// The folding does not follow the C library's locale: under a Latin-1 or Turkish locale
// tolower('I') may be another letter, and tolower(0xC4) may be 0xE4.
TEST(Ascii, TheLocaleHasNoSay) {
  // Whichever of these is installed; under none the checks still hold for "C".
  for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR.UTF-8", "de_DE.ISO-8859-1", "C.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) break;
  }
  EXPECT_EQ(AsciiLower(std::string_view("LOCATION:\xC4")), "location:\xC4");
  EXPECT_TRUE(StartsWithIgnoreAsciiCase("CONTENT-LENGTH: 4", "Content-Length:"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC4", "\xE4"));
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace zen
