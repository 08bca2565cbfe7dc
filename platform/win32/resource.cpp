// The program's own resources (platform/services.h ProgramResource).
#include "platform/services.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace zen {

TResource ProgramResource(const std::string& name) {
  // Resource names are case-blind and kept in capitals; the module is the program file itself.
  const std::wstring wide = Utf8ToWide(name);
  HRSRC found = FindResourceW(nullptr, wide.c_str(), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  const DWORD size = SizeofResource(nullptr, found);
  HGLOBAL loaded = LoadResource(nullptr, found);
  // The memory is the mapped program file: nothing to free, valid as long as the program runs.
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return {};
  return {static_cast<const unsigned char*>(data), size};
}

}  // namespace zen
