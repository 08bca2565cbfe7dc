// The per-user store of platform/store.h on Windows: the registry itself.
#pragma once

#include <optional>
#include <string>

#include "platform/store.h"

namespace zen {

// Keys live below HKEY_CURRENT_USER ("software\Zentrel\LastUpdate" is
// HKEY_CURRENT_USER\software\Zentrel\LastUpdate); values are REG_SZ. The registry gives the
// store's rules itself: names match without regard to case, a key keeps the spelling it was
// created with, and a write is whole or not at all. Empty levels of a path are dropped. Text is
// UTF-8 here and UTF-16 in the registry; a value that is not a string (REG_DWORD, ...) reads as
// missing. A key or value that cannot be created, read or written throws EPlatformError
// (ecStore); a missing one reads as missing.
class TRegistryUserStore : public IUserStore {
 public:
  void OpenKey(const std::string& keyPath) override;
  std::optional<std::string> ReadString(const std::string& keyPath,
                                        const std::string& name) override;
  void WriteString(const std::string& keyPath, const std::string& name,
                   const std::string& value) override;
};

}  // namespace zen
