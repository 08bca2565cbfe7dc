// The per-user store on Windows is the registry of the current user: what the store writes is
// there for every other reader of HKEY_CURRENT_USER, and the store reads what others wrote.
#include "platform/win32/store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "formats/error.h"
#include "platform/win32/wide.h"

namespace zen {
namespace {

// A key of this test process's own below HKEY_CURRENT_USER\software, removed afterwards.
class RegistryStore : public testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Utf8ToWide(root_).c_str()); }

  // Reads a value with the registry's own function.
  std::optional<std::wstring> SystemRead(const std::string& key, const wchar_t* name) const {
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, Utf8ToWide(key).c_str(), name, RRF_RT_REG_SZ, nullptr,
                     buffer, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }
  bool KeyExists(const std::string& key) const {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(key).c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(handle);
    return true;
  }

  const std::string root_ = "software\\ZentrelTest-" + std::to_string(GetCurrentProcessId());
  TRegistryUserStore store_;
};

TEST_F(RegistryStore, ValuesLiveInTheCurrentUsersRegistry) {
  const std::string key = root_ + "\\Zentrel\\LastUpdate";
  EXPECT_FALSE(store_.ReadString(key, "LastURL"));
  EXPECT_FALSE(KeyExists(root_)) << "reading creates nothing";

  store_.WriteString(key, "LastURL", "http://host/quelmar.ini");
  store_.WriteString(key, "LastDate", "16/12/2026");
  EXPECT_EQ(SystemRead(key, L"LastURL"), L"http://host/quelmar.ini");
  EXPECT_EQ(SystemRead(key, L"LastDate"), L"16/12/2026");

  // Case does not matter, empty levels are dropped, and a fresh store reads the same.
  TRegistryUserStore other;
  std::string shouted = "\\\\" + root_ + "\\\\ZENTREL\\lastupdate\\";
  EXPECT_EQ(other.ReadString(shouted, "lasturl"), "http://host/quelmar.ini");
  EXPECT_FALSE(other.ReadString(key, "Missing"));
  EXPECT_FALSE(other.ReadString(root_ + "\\Zentrel\\Other", "LastURL"));

  // The key keeps the spelling it was created with.
  other.WriteString(root_ + "\\zentrel\\LASTUPDATE", "LastURL", "http://host/new.ini");
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(root_ + "\\Zentrel").c_str(), 0, KEY_READ,
                          &parent),
            ERROR_SUCCESS);
  wchar_t name[64] = {};
  DWORD length = 64;
  EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"LastUpdate");
  RegCloseKey(parent);
  EXPECT_EQ(store_.ReadString(key, "LastURL"), "http://host/new.ini");
}

TEST_F(RegistryStore, OpeningAKeyCreatesEveryLevel) {
  store_.OpenKey(root_ + "\\Zentrel\\LastUpdate");
  EXPECT_TRUE(KeyExists(root_ + "\\Zentrel\\LastUpdate"));
  EXPECT_FALSE(store_.ReadString(root_ + "\\Zentrel\\LastUpdate", "LastURL"));
}

// Every text comes back byte for byte: blanks, separators, characters beyond ASCII, NULs and a
// value far longer than a path.
TEST_F(RegistryStore, TextsComeBackAsTheyWereWritten) {
  const std::vector<std::string> values = {
      "",
      "  blanks around  ",
      "C:\\Games\\Quelmar\\quelmar.ini",
      "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x98\x83 \xF0\x9F\x8E\xB2",  // Grüße, a snowman, a die
      std::string("before\0after", 12),
      std::string(100000, 'x') + "end",
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string name = "value" + std::to_string(i);
    store_.WriteString(root_, name, values[i]);
    EXPECT_EQ(store_.ReadString(root_, name), values[i]) << name;
  }
  // Names beyond ASCII too.
  store_.WriteString(root_ + "\\Schl\xC3\xBCssel", "N\xC3\xA4me", "v");
  EXPECT_EQ(store_.ReadString(root_ + "\\SCHL\xC3\xBCSSEL", "N\xC3\xA4me"), "v");
}

// A value another program wrote as a number is no string: it reads as missing; an expandable
// string reads as it stands.
TEST_F(RegistryStore, OnlyStringsAreRead) {
  store_.OpenKey(root_);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(root_).c_str(), 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const DWORD number = 7;
  RegSetValueExW(key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  const wchar_t expandable[] = L"%TEMP%\\x";
  RegSetValueExW(key, L"Expandable", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                 sizeof expandable);
  // Written without the terminating NUL, as some programs do.
  RegSetValueExW(key, L"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"),
                 3 * sizeof(wchar_t));
  RegCloseKey(key);
  EXPECT_FALSE(store_.ReadString(root_, "Number"));
  EXPECT_EQ(store_.ReadString(root_, "Expandable"), "%TEMP%\\x");
  EXPECT_EQ(store_.ReadString(root_, "Unterminated"), "abc");
}

// A key that cannot be made (below a volatile key only volatile ones may be) is a store error
// that names the key; nothing is left half-made.
TEST_F(RegistryStore, AKeyThatCannotBeMadeIsAStoreError) {
  store_.OpenKey(root_);
  HKEY volatileKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Utf8ToWide(root_ + "\\Volatile").c_str(), 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &volatileKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(volatileKey);
  const std::string blocked = root_ + "\\Volatile\\Zentrel";
  for (int call = 0; call < 2; ++call) {
    try {
      if (call == 0) {
        store_.WriteString(blocked, "LastURL", "http://host/c.ini");
      } else {
        store_.OpenKey(blocked);
      }
      ADD_FAILURE() << "no error";
    } catch (const EPlatformError& e) {
      EXPECT_EQ(e.Category(), ecStore);
      EXPECT_NE(std::string(e.what()).find("HKEY_CURRENT_USER\\" + blocked), std::string::npos)
          << e.what();
    }
  }
  EXPECT_FALSE(KeyExists(blocked));
  EXPECT_FALSE(store_.ReadString(blocked, "LastURL"));
}

}  // namespace
}  // namespace zen
