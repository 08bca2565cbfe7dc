#include "formats/intconv.h"

#include "formats/ascii.h"
#include "formats/error.h"

namespace zen {

bool TryStrToInt(const std::string& text, int32_t& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;

  if (hex) {
    uint32_t acc = 0;
    std::size_t digits = 0;
    for (; i < n; ++i) {
      const int d = HexDigitValue(text[i]);
      if (d < 0 || ++digits > 8) return false;
      acc = (acc << 4) | static_cast<uint32_t>(d);
    }
    // Two's complement negation in unsigned arithmetic, then reinterpretation.
    if (negative) acc = 0u - acc;
    value = static_cast<int32_t>(acc);
    return true;
  }

  // Accumulate in 64 bits and stop as soon as the magnitude leaves the 32-bit range, so very
  // long digit strings cannot overflow.
  int64_t acc = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + (c - '0');
    if (acc > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -acc : acc);
  return true;
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(text, v) ? v : def;
}

int32_t StrToInt(const std::string& text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) {
    // Keep the message readable when the text is a whole line of garbage.
    const std::string shown = text.size() > 64 ? text.substr(0, 64) + "..." : text;
    throw EPlatformError(ecConvert, "'" + shown + "' is not a valid integer value");
  }
  return v;
}

}  // namespace zen
