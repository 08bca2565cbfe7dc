// Date texts under a few short date formats: conversion never misbehaves, and a converted date
// written back with a four-digit-year format reads back as the same day.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kFormats[] = {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd", "d/m/yy",
                                         "dd.mm.yyyy"};
  static const char kSeparators[] = {'/', '.', '-', ' '};
  if (size < 2) return 0;
  zen::TDateSettings s;
  s.ShortDateFormat = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  s.DateSeparator = kSeparators[data[1] % sizeof kSeparators];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  int32_t date = 0;
  if (!zen::TryStrToDate(text, s, 2026, date)) return 0;
  int y = 0, m = 0, d = 0;
  zen::DecodeDate(date, y, m, d);
  int32_t again = 0;
  if (!zen::TryEncodeDate(y, m, d, again) || again != date) __builtin_trap();
  // Only formats that write "/" (the separator) between the fields read their own output.
  if (s.ShortDateFormat.find("yyyy") != std::string::npos &&
      s.ShortDateFormat.find('.') == std::string::npos) {
    int32_t back = 0;
    if (!zen::TryStrToDate(zen::DateToStr(date, s), s, 2026, back) || back != date) {
      __builtin_trap();
    }
  }
  return 0;
}
