// Version texts and the integer syntax under them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/error.h"
#include "formats/intconv.h"
#include "netupdate/netupdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t v = 0;
  const bool ok = zen::TryStrToInt(text, v);
  try {
    if (zen::StrToInt(text) != v || !ok) __builtin_trap();
  } catch (const zen::EPlatformError&) {
    if (ok) __builtin_trap();
  }
  if (zen::StrToIntDef(text, 7) != (ok ? v : 7)) __builtin_trap();

  // A text without three commas can never give a complete pair.
  const zen::TVersionPair p = zen::ParseVersionString(text);
  if (p.LS != -1 && std::count(text.begin(), text.end(), ',') != 3) __builtin_trap();
  return 0;
}
