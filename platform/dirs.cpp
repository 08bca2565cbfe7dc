/*
 * Finds directories from environment variables, with fallbacks, and rewrites backslash paths for
 * POSIX. Nothing is remembered between calls, so a changed environment or current directory shows
 * at once. No directory is created here.
 */
#include "platform/dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zen {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  // A variable set to an empty string counts as unset.
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string TPosixSystemDirs::WindowsDirectory() const {
  const std::string windir = EnvOr("WINDIR", "");
  if (!windir.empty()) return windir;
  return EnvOr("XDG_DATA_HOME", HomeDirectory() + "/.local/share") + "/zentrel/windows";
}

std::string TPosixSystemDirs::CurrentDirectory() const {
  // getcwd has no fixed limit here: grow the buffer until the path fits.
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // Only ERANGE means that the buffer was too small. Doubling from 256 stops at 1 MiB, and
    // another error gives the empty answer at once.
    if (errno != ERANGE || buf.size() >= (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string TPosixSystemDirs::TempPath() const {
  return EnvOr("TMPDIR", "/tmp");
}

std::string DisplayPath(const std::string& path) {
  const std::string native = NativePath(path);
  std::string out;
  out.reserve(native.size());
  for (std::size_t i = 0; i < native.size();) {
    const bool dotComponent = native[i] == '/' && i + 1 < native.size() && native[i + 1] == '.' &&
                              (i + 2 == native.size() || native[i + 2] == '/');
    if (dotComponent) {
      if (i + 2 == native.size() && out.empty()) out = "/";  // "/." is the root itself
      // Skips "/." but leaves the separator after it for the next round: "/a/./b" gives "/a/b",
      // while "/a/.b" and "/a/.." do not match.
      i += 2;
      continue;
    }
    out += native[i++];
  }
  return out;
}

}  // namespace zen
