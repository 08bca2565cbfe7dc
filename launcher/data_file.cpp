/*
 * Supplies the built-in addresses, finds the running executable and reads single settings from the
 * data file beside it. The path from ExecutablePath is what ExecutableDirectory and
 * DataFilePathFor are made to cut at its last slash. ReadDataValue keeps nothing between calls and
 * reads the file each time.
 */
#include "launcher/data_file.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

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

std::string ExecutablePath() {
  // readlink does not say whether the name was cut; grow the buffer until it fits.
  std::vector<char> buffer(256);
  while (buffer.size() <= 65536) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no terminating zero, so n sets the string's length. A full buffer may mean a
    // cut name: 255 bytes in 256 are accepted, 256 make the buffer grow to 512.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::string ExecutableDirectory(const std::string& executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  if (slash == std::string::npos) return {};
  // A slash at 0, as in "/zen", would leave an empty name, so the root is returned; "/opt/zen"
  // gives "/opt".
  return slash == 0 ? std::string("/") : executablePath.substr(0, slash);
}

int EnterDirectory(const std::string& dir) {
  if (dir.empty()) return ENOENT;
  return chdir(dir.c_str()) == 0 ? 0 : errno;
}

std::string DataFilePathFor(const std::string& executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
  // The slash stays in dir; without one the result is the bare kDataFileName.
  return dir + kDataFileName;
}

std::string ReadDataValue(const std::string& path, const std::string& key,
                          const std::string& defaultValue) {
  const TIniFile file = ReadIniFile(path);
  return file.ReadString(kDataSection, key, defaultValue);
}

}  // namespace zen
