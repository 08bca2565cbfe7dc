// Text between the tree's strings (UTF-8) and the system's wide-character functions (UTF-16).
#pragma once

#include <string>

namespace zen {

// Bytes that are not UTF-8 become U+FFFD; nothing is cut (embedded NULs stay).
std::wstring Utf8ToWide(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(const std::wstring& text);
// The system's message for an error number (GetLastError), without the line end.
std::string SystemErrorText(unsigned long error);

}  // namespace zen
