// The launcher data file "ZentrelLoader.dat": an INI file beside the executable, section
// "Zentrel". The launcher only reads it; a missing file or key gives the default.
#pragma once

#include <string>
#include <vector>

namespace zen {

constexpr const char* kDataFileName = "ZentrelLoader.dat";
constexpr const char* kDataSection = "Zentrel";

// The installation's default addresses (set when the program is configured, see
// launcher/README.md) and the default captions.
struct TLauncherDefaults {
  static const char* HomePage();  // "HomePage": the game's home page
  static const char* Help();      // "Help": the game's support page
  static const char* Update();    // "Update": the update control file
  static constexpr const char* PlayBtn = "Play Quelmar";
  static constexpr const char* UpdateBtn = "Update";
  static constexpr const char* Game = "";
};

// The characters that end a directory in the system's paths: '/' on POSIX; '\\' and '/' on
// Windows (ExecutablePath gives backslashes there; both name directories).
#ifdef _WIN32
constexpr const char* kPathSeparators = "\\/";
#else
constexpr const char* kPathSeparators = "/";
#endif

// The directory of an executable path (ExecutablePath of platform/process.h): everything before
// the last separator ("/" for a program in the POSIX root, "C:\\" for one in a Windows drive's
// root); empty when the path has no separator.
std::string ExecutableDirectory(const std::string& executablePath);

// The data file's path for an executable: its directory (everything up to and including the
// last separator) followed by kDataFileName.
std::string DataFilePathFor(const std::string& executablePath);

// Reads one key of section "Zentrel" from the file at path, with the key's default. The file is
// opened, read and released by this call.
std::string ReadDataValue(const std::string& path, const std::string& key,
                          const std::string& defaultValue);

// The publisher's public key the control file must be signed with: key "UpdateKey", the
// base64 line of a minisign ".pub" file. None (an empty list: nothing is verified) when the key
// is missing or empty.
std::vector<std::string> ReadUpdateKeys(const std::string& path);

}  // namespace zen
