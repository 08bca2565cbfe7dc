#include "platform/ini.h"

#include <windows.h>

#include <functional>
#include <set>
#include <vector>

#include "formats/ascii.h"
#include "platform/win32/wide.h"

namespace zen {

namespace {

// A list the private-profile functions answer as NUL-separated names ending with two NULs;
// the call answers size - 2 when the buffer was too small.
std::vector<std::wstring> ProfileList(const std::function<DWORD(wchar_t*, DWORD)>& call) {
  std::vector<wchar_t> buffer(4096);
  DWORD length = 0;
  for (;;) {
    length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length + 2 < buffer.size() || buffer.size() >= (64u << 20)) break;
    buffer.resize(buffer.size() * 4);
  }
  std::vector<std::wstring> names;
  for (DWORD start = 0; start < length;) {
    const std::wstring name(buffer.data() + start);
    names.push_back(name);
    start += static_cast<DWORD>(name.size()) + 1;
  }
  return names;
}

}  // namespace

// The system reads the file (GetPrivateProfileString: its trimming, quotes, comments, the cut
// to 2047 characters, only the first of equal sections, a '[' line without ']' starting no
// section: TIniFile keeps the same rules); what it answers is written out again as text that
// TIniFile reads to the same values.
TIniFile ReadIniFile(const std::string& path) {
  const std::wstring file = Utf8ToWide(path);
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return TIniFile::FromText({});
  }
  std::string text;
  const auto sections = ProfileList([&](wchar_t* buffer, DWORD size) {
    return GetPrivateProfileSectionNamesW(buffer, size, file.c_str());
  });
  std::set<std::string> seenSections;  // the system reads the first of equal sections only
  for (const std::wstring& section : sections) {
    if (!seenSections.insert(AsciiLower(WideToUtf8(section))).second) continue;
    text += "[" + WideToUtf8(section) + "]\n";
    const auto keys = ProfileList([&](wchar_t* buffer, DWORD size) {
      return GetPrivateProfileStringW(section.c_str(), nullptr, L"", buffer, size, file.c_str());
    });
    std::set<std::string> seen;  // the first of equal keys wins; the others need no call
    for (const std::wstring& key : keys) {
      const std::string name = WideToUtf8(key);
      if (!seen.insert(AsciiLower(name)).second) continue;
      wchar_t value[kIniMaxValue + 1] = {};
      const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", value,
                                                    kIniMaxValue + 1, file.c_str());
      // Quoted, so that TIniFile takes the value as it stands (blanks and quotes included).
      text += name + "=\"" + WideToUtf8(std::wstring(value, length)) + "\"\n";
    }
  }
  return TIniFile::FromText(std::move(text));
}

}  // namespace zen
