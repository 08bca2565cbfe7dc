// Integer conversion with the platform's integer syntax, used for every number read from an INI
// file, a control file or a version text.
//
// Accepted: optional leading blanks (spaces and tabs), then either
//   - an optional sign ('+' or '-') followed by decimal digits; the value must lie in the 32-bit
//     signed range, or
//   - hexadecimal digits after "$", "x", "X", "0x" or "0X" (at most eight digits; the value is
//     the 32-bit pattern, so "$FFFFFFFF" is -1). A sign may precede the hexadecimal prefix and
//     negates the value.
// Nothing may follow the digits (not even blanks), and at least one digit is required.
#pragma once

#include <cstdint>
#include <string>

namespace zen {

// True and the value when the whole text is an integer by the rules above; false otherwise
// (value untouched).
[[nodiscard]] bool TryStrToInt(const std::string& text, int32_t& value);

// The value, or def when the text is not an integer.
int32_t StrToIntDef(const std::string& text, int32_t def);

// The value; throws EPlatformError(ecConvert) "'<text>' is not a valid integer value" otherwise.
int32_t StrToInt(const std::string& text);

}  // namespace zen
