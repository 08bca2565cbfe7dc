/*
 * Keeps text values in the current user's registry. Each call cleans up the key path, opens its
 * own handle and closes it on return or throw, so calls share no handle and need no order: a write
 * creates its key itself. Reading a missing key or value gives nullopt, while other registry
 * failures end in an exception.
 */
#include "platform/win32/store.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "formats/error.h"
#include "platform/win32/wide.h"

namespace zen {

namespace {

// The path below HKEY_CURRENT_USER, without empty levels.
std::string RegistryPath(const std::string& keyPath) {
  std::string out;
  std::size_t start = 0;
  // With "\a\\b\" the empty levels are skipped and "a\b" results; an empty path stays empty.
  while (start <= keyPath.size()) {
    std::size_t end = keyPath.find('\\', start);
    if (end == std::string::npos) end = keyPath.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out.append(keyPath, start, end - start);
    }
    start = end + 1;
  }
  return out;
}

// The registry functions return their error rather than setting GetLastError, so the status has to
// be handed in.
[[noreturn]] void Fail(const std::string& what, const std::string& path, LSTATUS status) {
  throw EPlatformError(ecStore, "Cannot " + what + " the registry key HKEY_CURRENT_USER\\" + path +
                                    ": " + SystemErrorText(static_cast<unsigned long>(status)) +
                                    ". Check that your user may change its registry settings.");
}

// Owns one key handle. Copying is barred because two owners would close it twice; Out() overwrites
// the handle without closing it, so fill each object once.
class TKey {
 public:
  TKey() = default;
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  ~TKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Opens the key when it exists already, otherwise creates it along with any missing levels above
// it.
void CreateKey(const std::string& path, REGSAM access, TKey& key) {
  const LSTATUS status =
      RegCreateKeyExW(HKEY_CURRENT_USER, Utf8ToWide(path).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, access, nullptr, key.Out(), nullptr);
  if (status != ERROR_SUCCESS) Fail("create", path, status);
}

}  // namespace

void TRegistryUserStore::OpenKey(const std::string& keyPath) {
  TKey key;
  // The handle closes on return; what remains is that the key exists.
  CreateKey(RegistryPath(keyPath), KEY_QUERY_VALUE, key);
}

std::optional<std::string> TRegistryUserStore::ReadString(const std::string& keyPath,
                                                          const std::string& name) {
  const std::string path = RegistryPath(keyPath);
  TKey key;
  LSTATUS status =
      RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(path).c_str(), 0, KEY_QUERY_VALUE, key.Out());
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (status != ERROR_SUCCESS) Fail("read", path, status);
  const std::wstring wideName = Utf8ToWide(name);
  std::vector<BYTE> data(256);
  DWORD type = 0;
  for (;;) {
    DWORD size = static_cast<DWORD>(data.size());
    status = RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      // The size now holds the bytes needed: a 600-byte value fails at 256, then fits in 602. The
      // loop repeats because the value may grow between two queries.
      data.resize(static_cast<std::size_t>(size) + sizeof(wchar_t));
      continue;
    }
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status != ERROR_SUCCESS) Fail("read a value of", path, status);
    data.resize(size);
    break;
  }
  // A REG_EXPAND_SZ value comes back with its %variables% unexpanded.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // Sizes are in bytes; the division drops an odd last one, so 7 bytes give 3 characters.
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  // The terminating NUL is part of the stored data (when the writer stored one).
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return WideToUtf8(text);
}

void TRegistryUserStore::WriteString(const std::string& keyPath, const std::string& name,
                                     const std::string& value) {
  const std::string path = RegistryPath(keyPath);
  TKey key;
  CreateKey(path, KEY_SET_VALUE, key);
  const std::wstring text = Utf8ToWide(value);
  // The byte count includes the terminating NUL: "ab" is stored as 6 bytes.
  const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetValueExW(key.Get(), Utf8ToWide(name).c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text.c_str()), size);
  if (status != ERROR_SUCCESS) Fail("write a value of", path, status);
}

}  // namespace zen
