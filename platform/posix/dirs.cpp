/*
 * Finds and prepares the directories the program works in, and converts paths to POSIX form for
 * use and display. TempPath builds one private directory per effective user; ProgramTempPath
 * starts from it and tries the user's own cache, data and runtime directories in turn when its
 * file system refuses to start programs. Both rely on MakePrivateDirectory, which creates a
 * directory or takes an existing one, and accepts it only after CheckPrivateDirectory has judged
 * its type, owner and mode. Those two report through TStatus, which the temp-path methods turn
 * into exceptions.
 */
#include "platform/dirs.h"
#include "platform/posix/dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/error.h"

namespace zen {

namespace {

// An empty variable counts as unset, so an empty WINDIR still leads to the per-user directory.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// An environment value that names an absolute path; "" when unset, empty or relative (a
// relative value would land in whatever the current directory is).
std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

// The user's home directory: $HOME, else the password database's; "" when neither gives an
// absolute path.
std::string UserHome() {
  if (const char* home = std::getenv("HOME"); home && *home) return home[0] == '/' ? home : "";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    return pw->pw_dir;
  }
  return {};
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// The size test keeps the root: "//" ends as "/", not as an empty string.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Creates every missing level of an absolute path with mode 0700 (as the base directory
// rules ask for ~/.cache and ~/.local/share). Failures show when the path is used.
void CreateMissingLevels(const std::string& path) {
  // For /home/u/.cache the cuts give /home, /home/u and then, once find returns npos, the whole
  // path, after which the loop ends. Levels that already exist make mkdir fail with EEXIST, which
  // is ignored like its other failures.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (!level.empty() && level.back() != '/') (void)::mkdir(level.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

// The mask drops the file type bits: an st_mode of 040755 prints as 0755. Four digits and the
// terminator fit the buffer.
std::string OctalMode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

// The user's own directories that may take a program when the temporary directory does not
// allow one, in the order they are tried (one that this environment does not name is left out).
std::vector<std::string> OwnProgramDirectories() {
  const std::string home = UserHome();
  std::string cache = AbsoluteEnv("XDG_CACHE_HOME");
  if (cache.empty() && !home.empty()) cache = home + "/.cache";
  std::string data = AbsoluteEnv("XDG_DATA_HOME");
  if (data.empty() && !home.empty()) data = home + "/.local/share";
  std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  // MakePrivateDirectory judges only the last level of a path, so the runtime directory itself is
  // checked here, before anything is made inside it.
  if (!runtime.empty() && !CheckPrivateDirectory(runtime).Ok()) runtime.clear();
  std::vector<std::string> dirs;
  for (const std::string& base : {cache, data, runtime}) {
    if (!base.empty()) dirs.push_back(WithoutTrailingSlashes(base) + "/zentrel");
  }
  return dirs;
}

}  // namespace

std::string NativePath(const std::string& path) {
  std::string out = path;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string TNativeSystemDirs::WindowsDirectory() const {
  const std::string windir = EnvOr("WINDIR", "");
  if (!windir.empty()) return windir;
  return EnvOr("XDG_DATA_HOME", HomeDirectory() + "/.local/share") + "/zentrel/windows";
}

std::string TNativeSystemDirs::CurrentDirectory() const {
  // getcwd has no fixed limit here: grow the buffer until the path fits.
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    // ERANGE alone means that the buffer was too small. The last try is made with 1 MiB; a longer
    // path or another error gives an empty string.
    if (errno != ERANGE || buf.size() >= (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string TNativeSystemDirs::TempPath() const {
  std::string base = AbsoluteEnv("TMPDIR");
  if (base.empty()) base = "/tmp";
  // Effective user id 1000 with TMPDIR set to /var/tmp/ gives /var/tmp/zentrel-1000.
  const std::string dir =
      WithoutTrailingSlashes(base) + "/zentrel-" + std::to_string(static_cast<unsigned>(geteuid()));
  std::string advice;
  MakePrivateDirectory(dir, &advice)
      .ThrowIfFailed(advice + " Or set TMPDIR to another directory of your own.");
  return dir;
}

std::string TNativeSystemDirs::ProgramTempPath() const {
  const std::string temp = TempPath();
  if (AllowsPrograms(temp)) return temp;
  std::string reasons;
  for (const std::string& dir : OwnProgramDirectories()) {
    // Cuts off the final /zentrel and leaves that level to MakePrivateDirectory, which also checks
    // it. A directory that fails there or lies on a noexec file system adds a sentence to reasons,
    // and the next candidate is tried.
    CreateMissingLevels(dir.substr(0, dir.rfind('/')));
    std::string advice;
    const TStatus made = MakePrivateDirectory(dir, &advice);
    if (made.Ok() && AllowsPrograms(dir)) return dir;
    reasons += " " + (made.Ok() ? dir + " does not let programs start either."
                                : made.Message() + " " + advice);
  }
  throw EPlatformError(
      ecInOut, "The temporary directory " + temp +
                   " does not let programs start (its file system is mounted noexec), and no "
                   "directory of your own can take the self-updater instead." +
                   (reasons.empty() ? std::string(" HOME is not set.") : reasons) +
                   " Set TMPDIR to a directory of yours that lets programs start, then update "
                   "again.");
}

// lstat judges the name itself, so even a link to a private directory is refused. The mode must
// match exactly, special bits included: 02700 fails just as 0755 does.
TStatus CheckPrivateDirectory(const std::string& path) {
  const std::string context = "The directory " + path + " cannot hold this user's private files";
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Saved first, because building the message may change errno.
    const int err = errno;
    return TStatus::Failure(ecInOut, context,
                            std::string("it cannot be read: ") + std::strerror(err), err);
  }
  std::string problem;
  if (S_ISLNK(st.st_mode)) {
    problem = "it is a symbolic link, not a directory";
  } else if (!S_ISDIR(st.st_mode)) {
    problem = "it is not a directory";
  } else if (st.st_uid != geteuid()) {
    problem =
        "it belongs to another user (uid " + std::to_string(static_cast<unsigned>(st.st_uid)) + ")";
  } else if ((st.st_mode & 07777) != 0700) {
    problem = "its mode is " + OctalMode(st.st_mode) + ", not 0700";
  }
  return problem.empty() ? TStatus() : TStatus::Failure(ecInOut, context, problem);
}

// EEXIST is not a failure yet: an existing directory goes on to the same final check as a new one.
// advice may be null and is written only on failure.
TStatus MakePrivateDirectory(const std::string& path, std::string* advice) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // A umask may have taken bits away: set the mode on what was just made, never on a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      (void)::fchmod(fd, 0700);
      ::close(fd);
    }
  } else if (const int err = errno; err != EEXIST) {
    if (advice) *advice = "Check that its parent directory exists and is writable.";
    return TStatus::Failure(ecInOut, "Cannot create the directory " + path, std::strerror(err),
                            err);
  }
  TStatus checked = CheckPrivateDirectory(path);
  if (!checked.Ok() && advice) {
    *advice =
        "It must be a directory of yours, not a link, with mode 0700. Remove it or correct it, "
        "then try again.";
  }
  return checked;
}

TStatus EnterDirectory(const std::string& dir) {
  const std::string context = "Cannot enter the directory \"" + dir + "\"";
  if (dir.empty()) return TStatus::Failure(ecInOut, context, std::strerror(ENOENT), ENOENT);
  if (::chdir(dir.c_str()) != 0) {
    const int err = errno;
    return TStatus::Failure(ecInOut, context, std::strerror(err), err);
  }
  return {};
}

// A path that statvfs cannot query counts as refusing programs, so ProgramTempPath moves on to
// another directory.
bool AllowsPrograms(const std::string& path) {
  struct statvfs info {};
  return ::statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
}

// Drops "/." components: a/./b becomes a/b, and a/. becomes a. Testing the character after the dot
// keeps /.. and /.cache, and a leading ./ stays because no slash comes before it.
std::string DisplayPath(const std::string& path) {
  const std::string native = NativePath(path);
  std::string out;
  out.reserve(native.size());
  for (std::size_t i = 0; i < native.size();) {
    const bool dotComponent = native[i] == '/' && i + 1 < native.size() && native[i + 1] == '.' &&
                              (i + 2 == native.size() || native[i + 2] == '/');
    if (dotComponent) {
      if (i + 2 == native.size() && out.empty()) out = "/";  // "/." is the root itself
      i += 2;
      continue;
    }
    out += native[i++];
  }
  return out;
}

}  // namespace zen
