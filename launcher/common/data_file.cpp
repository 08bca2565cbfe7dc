/*
 * Derives the data file's place from the executable's path and reads single keys from it, falling
 * back on addresses fixed at build time. Each lookup parses the file afresh and keeps nothing, so
 * an edit takes effect at the next read.
 */
#include "launcher/common/data_file.h"

#include "platform/ini.h"

// The default addresses are installation settings, given when the build is configured
// (CMake cache variables ZEN_DEFAULT_HOME_PAGE, ZEN_DEFAULT_HELP_PAGE, ZEN_DEFAULT_UPDATE_URL).
#ifndef ZEN_DEFAULT_HOME_PAGE
#define ZEN_DEFAULT_HOME_PAGE "https://www.quelmar.example/"
#endif
#ifndef ZEN_DEFAULT_HELP_PAGE
#define ZEN_DEFAULT_HELP_PAGE "https://www.quelmar.example/support/"
#endif
#ifndef ZEN_DEFAULT_UPDATE_URL
#define ZEN_DEFAULT_UPDATE_URL "https://update.quelmar.example/zentrel/update.ini"
#endif

namespace zen {

const char* TLauncherDefaults::HomePage() {
  return ZEN_DEFAULT_HOME_PAGE;
}
const char* TLauncherDefaults::Help() {
  return ZEN_DEFAULT_HELP_PAGE;
}
const char* TLauncherDefaults::Update() {
  return ZEN_DEFAULT_UPDATE_URL;
}

std::string ExecutableDirectory(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return {};
    // The root keeps its separator: "/" and "C:\\" name it, "" and "C:" do not.
#ifdef _WIN32
  const bool root = slash == 0 || (slash == 2 && executablePath[1] == ':');
#else
  const bool root = slash == 0;
#endif
  // "/usr/bin/zl" gives "/usr/bin", while "/zl" has its separator at 0 and gives "/" instead of an
  // empty string.
  return executablePath.substr(0, root ? slash + 1 : slash);
}

std::string DataFilePathFor(const std::string& executablePath) {
  const std::size_t slash = executablePath.find_last_of(kPathSeparators);
  // The separator is kept so that the name can be appended directly. Without one the result is the
  // bare file name, relative to the current directory.
  const std::string dir =
      slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
  return dir + kDataFileName;
}

std::string ReadDataValue(const std::string& path, const std::string& key,
                          const std::string& defaultValue) {
  const TIniFile file = ReadIniFile(path);
  return file.ReadString(kDataSection, key, defaultValue);
}

std::vector<std::string> ReadUpdateKeys(const std::string& path) {
  const std::string key = ReadDataValue(path, "UpdateKey", "");
  // With "" as the default, a missing key and an empty one look the same here.
  if (key.empty()) return {};
  return {key};
}

}  // namespace zen
