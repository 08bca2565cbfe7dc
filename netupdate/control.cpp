#include "netupdate/control.h"

#include "formats/intconv.h"
#include "netupdate/netupdate.h"
#include "platform/ini.h"

namespace zen {

namespace {

constexpr TControlKey kControlKeys[] = {
    {"update", "date", ctDate, 0},          {"update", "newversion", ctVersion, 0},
    {"update", "localversion", ctPath, 0},  {"custom", "validatemsg", ctText, 0},
    {"custom", "validateparam", ctText, 0}, {"custom", "processmsg", ctText, 0},
    {"custom", "processparam", ctText, 0},  {"application", "appupdate", ctInteger, 0},
    {"application", "appname", ctPath, 0},  {"application", "appcomps", ctPath, 0},
    {"action", "msg", ctText, 0},           {"action", "htmldlg", ctPath, 0},
    {"action", "runbefore", ctPath, 0},     {"action", "query", ctText, 0},
    {"action", "updateURL", ctText, 0},     {"action", "AskURL", ctBoolean, 1},
    {"action", "showURL", ctPath, 0},       {"action", "runafter", ctPath, 0},
    {"files", "count", ctCount, 0},
};

constexpr TControlKey kFileEntryKeys[] = {
    {"file", "url", ctPath, 0},           {"file", "descr", ctText, 0},
    {"file", "newversion", ctVersion, 0}, {"file", "localversion", ctPath, 0},
    {"file", "targetdir", ctPath, 0},     {"file", "compressed", ctInteger, 0},
};

}  // namespace

std::span<const TControlKey> ControlKeys() {
  return kControlKeys;
}
std::span<const TControlKey> FileEntryKeys() {
  return kFileEntryKeys;
}

std::string_view ControlTypeName(TControlType type) {
  switch (type) {
    case ctText:
      return "Text";
    case ctPath:
      return "Path text";
    case ctInteger:
      return "Integer";
    case ctBoolean:
      return "Boolean";
    case ctVersion:
      return "Version";
    case ctDate:
      return "Date";
    case ctCount:
      return "Count";
  }
  return "?";
}

std::string FileSection(int32_t n) {
  return "file" + std::to_string(n);
}

TControlFile::TControlFile(const std::string& path) : ini_(ReadIniFile(path)) {}

TControlFile TControlFile::FromText(const std::string& text) {
  return TControlFile(TIniFile::FromText(text));
}

std::string TControlFile::Text(const std::string& section, const std::string& key) const {
  return ini_.ReadString(section, key, "");
}

std::string TControlFile::Path(TNetUpdate& engine, const std::string& section,
                               const std::string& key) const {
  return engine.ConvertPrefixes(Text(section, key));
}

int32_t TControlFile::Integer(const std::string& section, const std::string& key,
                              int32_t def) const {
  return ini_.ReadInteger(section, key, def);
}

bool TControlFile::Boolean(const std::string& section, const std::string& key, bool def) const {
  return ini_.ReadBool(section, key, def);
}

std::optional<int32_t> TControlFile::Count() const {
  const std::string text = Text("files", "count");
  if (text.empty()) return std::nullopt;
  return StrToInt(text);
}

}  // namespace zen
