// INI reader and control-file reader on arbitrary text: every key of the format is read with
// its type conversion, including prefix conversion with a directory that holds a prefix.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "formats/ascii.h"
#include "formats/error.h"
#include "netupdate/control.h"
#include "netupdate/netupdate.h"
#include "platform/dates.h"
#include "platform/dirs.h"
#include "trust/digest.h"

namespace {

class TDirs : public zen::ISystemDirs {
 public:
  // {WIN} produces itself (the bounded rescan), {APP} holds another prefix.
  std::string WindowsDirectory() const override { return "C:\\{WIN}"; }
  std::string CurrentDirectory() const override { return "/games/{TMP}"; }
  std::string TempPath() const override { return "/tmp"; }
};

void ReadKey(zen::TNetUpdate& nu, const zen::TControlFile& c, const std::string& section,
             const zen::TControlKey& k) {
  const std::string key(k.Key);
  switch (k.Type) {
    case zen::ctPath: {
      const std::string v = nu.ConvertPrefixes(c.Text(section, key));
      if (v.size() > (1u << 24)) __builtin_trap();  // the rescan bound must hold
      break;
    }
    case zen::ctInteger:
      (void)c.Integer(section, key, k.Default);
      break;
    case zen::ctBoolean:
      (void)c.Boolean(section, key, k.Default != 0);
      break;
    case zen::ctVersion:
      (void)zen::ParseVersionString(c.Version(section, key));
      break;
    case zen::ctDate: {
      int32_t d = 0;
      (void)zen::TryStrToDate(c.Date(section, key), zen::TDateSettings{}, d);
      break;
    }
    case zen::ctCount:
      try {
        (void)c.Count();
      } catch (const zen::EPlatformError&) {
      }
      break;
    case zen::ctText:
      (void)c.Text(section, key);
      break;
    case zen::ctDigest: {
      zen::TSha256Digest digest{};
      (void)zen::ParseHexDigest(c.Text(section, key), digest);
      break;
    }
    case zen::ctSize: {
      uint64_t bytes = 0;
      (void)zen::ParseFileSize(c.Text(section, key), bytes);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDirs dirs;
  zen::TPlatform platform;
  platform.Dirs = &dirs;
  zen::TNetUpdate nu(platform);
  const zen::TControlFile c =
      zen::TControlFile::FromText(std::string(reinterpret_cast<const char*>(data), size));
  for (const zen::TControlKey& k : zen::ControlKeys()) ReadKey(nu, c, std::string(k.Section), k);
  for (int n = 1; n <= 3; ++n) {
    for (const zen::TControlKey& k : zen::FileEntryKeys()) ReadKey(nu, c, zen::FileSection(n), k);
  }
  // The lookups agree with the listing: of sections with equal names only the first is read,
  // and in it the first occurrence of a key; a section without a name is never read.
  std::map<std::string, std::string_view> first;
  std::set<std::string> seen;
  for (const auto& section : c.Ini().Sections()) {
    const bool named = !section.Name.empty();
    if (c.Ini().SectionExists(section.Name) != named) __builtin_trap();
    const std::string name = zen::AsciiLower(section.Name);
    const bool read = named && seen.insert(name).second;
    for (const auto& e : section.Entries) {
      if (e.Value.size() > zen::kIniMaxValue) __builtin_trap();
      const std::string key = name + '\0' + zen::AsciiLower(e.Key);
      const auto it = read ? first.emplace(key, e.Value).first : first.find(key);
      const std::string_view expected = it == first.end() ? std::string_view() : it->second;
      if (c.Ini().ReadString(section.Name, e.Key, "") != expected) __builtin_trap();
    }
  }
  return 0;
}
