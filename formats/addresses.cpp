#include "formats/addresses.h"

#include <cstddef>

namespace zen {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The end of the host part that starts at begin: the first '/', '?', '#', blank or control.
std::size_t AuthorityEnd(const std::string& text, std::size_t begin) {
  std::size_t i = begin;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '/' || c == '?' || c == '#' || c <= 0x20 || c == 0x7f) break;
  }
  return i;
}

// True when "://" at pos is preceded by a scheme.
bool HasScheme(const std::string& text, std::size_t pos) {
  std::size_t start = pos;
  while (start > 0 && IsSchemeChar(text[start - 1])) --start;
  // The scheme starts at its first letter: "1http://" still holds the scheme "http".
  while (start < pos && !IsAsciiLetter(text[start])) ++start;
  return start < pos;
}

}  // namespace

std::string MaskAddressPasswords(const std::string& text) {
  std::string shown;
  std::size_t copied = 0;  // text before this offset is in shown already
  std::size_t pos = text.find("://");
  while (pos != std::string::npos) {
    const std::size_t begin = pos + 3;
    const std::size_t end = AuthorityEnd(text, begin);
    if (HasScheme(text, pos)) {
      const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
      if (at != std::string::npos && at >= begin) {
        const std::size_t colon = text.find(':', begin);
        if (colon < at) {
          shown.append(text, copied, colon + 1 - copied);
          shown += "***";
          copied = at;
        }
      }
    }
    pos = text.find("://", end > begin ? end : begin);
  }
  shown.append(text, copied, std::string::npos);
  return shown;
}

}  // namespace zen
