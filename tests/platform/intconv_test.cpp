/*
 * Checks the conversion of text to 32-bit integers with one table of cases, each run as its own
 * test. A row goes through TryStrToInt first; accepted text must then give the same number from
 * StrToInt, and rejected text must make StrToIntDef return its default. Two separate tests look at
 * the exception StrToInt throws and at very long input.
 */
#include "formats/intconv.h"

#include <gtest/gtest.h>

#include "formats/error.h"

namespace zen {
namespace {

struct TIntCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* Name;
  const char* Text;
  bool Ok;
  // Not looked at when Ok is false.
  int32_t Value;
};

// Hex digits fill the 32 bits, so $FFFFFFFF is -1, while decimal text must fit the signed range:
// 2147483648 is refused. Blanks are accepted only in front.
const TIntCase kIntCases[] = {
    {"plain", "42", true, 42},
    {"leading_blanks", "  \t7", true, 7},
    {"plus_sign", "+5", true, 5},
    {"minus_sign", "-1", true, -1},
    {"int_max", "2147483647", true, 2147483647},
    {"int_min", "-2147483648", true, INT32_MIN},
    {"above_max", "2147483648", false, 0},
    {"below_min", "-2147483649", false, 0},
    {"long_leading_zeros", "0000000000000000000012", true, 12},
    {"dollar_hex", "$1F", true, 31},
    {"x_hex", "xff", true, 255},
    {"X_hex", "X10", true, 16},
    {"0x_hex", "0x10", true, 16},
    {"0X_hex", "0XaB", true, 171},
    {"eight_hex_digits_wrap", "$FFFFFFFF", true, -1},
    {"nine_hex_digits", "$100000000", false, 0},
    {"negated_hex", "-$10", true, -16},
    {"hex_without_digits", "0x", false, 0},
    {"dollar_alone", "$", false, 0},
    {"trailing_letter", "12a", false, 0},
    {"trailing_blank", "12 ", false, 0},
    {"empty", "", false, 0},
    {"blanks_only", "   ", false, 0},
    {"sign_only", "-", false, 0},
    {"blank_after_sign", "- 1", false, 0},
    {"double_sign", "--1", false, 0},
    {"decimal_point", "1.0", false, 0},
    {"hex_digit_in_decimal", "1f", false, 0},
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const TIntCase& c, std::ostream* os) {
  *os << c.Name;
}

class IntConvTest : public testing::TestWithParam<TIntCase> {};

TEST_P(IntConvTest, ConvertsByPlatformSyntax) {
  const TIntCase& c = GetParam();
  int32_t v = 12345;
  ASSERT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
  if (c.Ok) {
    EXPECT_EQ(v, c.Value);
    EXPECT_EQ(StrToInt(c.Text), c.Value);
  } else {
    EXPECT_EQ(v, 12345) << "value must stay untouched on failure";
    EXPECT_EQ(StrToIntDef(c.Text, -7), -7);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IntConvTest, testing::ValuesIn(kIntCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(IntConv, StrToIntThrowsConvertErrorNamingTheText) {
  try {
    (void)StrToInt("12a");
    FAIL() << "no exception";
  } catch (const EPlatformError& e) {
    EXPECT_EQ(e.Category(), ecConvert);
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
}

TEST(IntConv, HugeDigitStringIsRejectedNotWrapped) {
  int32_t v = 0;
  EXPECT_FALSE(TryStrToInt(std::string(100000, '9'), v));
  // The error message of a long text stays short.
  try {
    (void)StrToInt(std::string(5000, 'z'));
    FAIL();
  } catch (const EPlatformError& e) {
    // A message that quoted all 5000 characters could not stay below this bound.
    EXPECT_LT(std::string(e.what()).size(), 200u);
  }
}

}  // namespace
}  // namespace zen
