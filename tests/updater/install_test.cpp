/*
 * Feeds ParseProcessId a table of texts and checks both its verdict and its output argument,
 * covering signs, leading zeros, the 32-bit limits, blanks and stray characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/install.h"

namespace zen::updater {
namespace {

TEST(ParseProcessId, AcceptsOnlyWholeDecimalNumbers) {
  struct TCase {
    const char* Text;
    bool Ok;
    int64_t Value;
  } cases[] = {
      {"1234", true, 1234},
      {"0", true, 0},
      {"007", true, 7},
      {"+5", true, 5},
      {"-5", true, -5},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648LL},
      {"2147483648", false, 0},
      {"99999999999999999999999", false, 0},
      {"12a", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {" 12", false, 0},
      {"12 ", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // No row expects -99, so a rejected text such as "12a" must leave the output as it was.
    int64_t value = -99;
    EXPECT_EQ(ParseProcessId(c.Text, value), c.Ok);
    EXPECT_EQ(value, c.Ok ? c.Value : -99);
  }
}

}  // namespace
}  // namespace zen::updater
