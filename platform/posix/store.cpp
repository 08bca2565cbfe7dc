#include "platform/store.h"
#include "platform/posix/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/ascii.h"
#include "formats/error.h"
#include "platform/files.h"
#include "platform/posix/files.h"

namespace zen {

namespace {

std::string JoinLevels(const std::vector<std::string>& levels) {
  std::string out;
  for (const std::string& l : levels) {
    if (!out.empty()) out += '\\';
    out += l;
  }
  return out;
}

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

std::string EscapeText(const std::string& s, bool isName) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (IsControl(c) || (isName && (ch == '=' || ch == '[' || ch == ';'))) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'x' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += e;
    }
  }
  return out;
}

std::string EscapeLevel(const std::string& level) {
  std::string out;
  for (const char ch : level) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsControl(c) || ch == ']' || ch == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeLevel(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

[[noreturn]] void ThrowStore(const std::string& what, const std::string& path, int err) {
  throw EPlatformError(ecStore, "Cannot " + what + " the user store " + path + ": " +
                                    std::strerror(err) +
                                    ". Check the permissions of that directory.");
}

}  // namespace

std::vector<std::string> SplitKeyPath(const std::string& keyPath) {
  std::vector<std::string> levels;
  std::string current;
  for (const char c : keyPath) {
    if (c == '\\') {
      if (!current.empty()) levels.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) levels.push_back(std::move(current));
  return levels;
}

bool TStoreTree::Create(const std::vector<std::string>& levels) {
  bool added = false;
  std::vector<std::string> prefix;
  for (const std::string& level : levels) {
    prefix.push_back(level);
    const std::string id = AsciiLower(JoinLevels(prefix));
    if (Keys.count(id) == 0) {
      // A new level below an existing one keeps the parent's spelling.
      std::string path = level;
      if (prefix.size() > 1) {
        std::vector<std::string> parent(prefix.begin(), prefix.end() - 1);
        path = Keys[AsciiLower(JoinLevels(parent))].Path + '\\' + level;
      }
      Keys[id].Path = path;
      added = true;
    }
  }
  return added;
}

std::optional<std::string> TStoreTree::Read(const std::vector<std::string>& levels,
                                            const std::string& name) const {
  const auto key = Keys.find(AsciiLower(JoinLevels(levels)));
  if (key == Keys.end()) return std::nullopt;
  const auto value = key->second.Values.find(AsciiLower(name));
  if (value == key->second.Values.end()) return std::nullopt;
  return value->second.second;
}

bool TStoreTree::Write(const std::vector<std::string>& levels, const std::string& name,
                       const std::string& value) {
  bool changed = Create(levels);
  auto& values = Keys[AsciiLower(JoinLevels(levels))].Values;
  auto it = values.find(AsciiLower(name));
  if (it == values.end()) {
    values.emplace(AsciiLower(name), std::make_pair(name, value));
    return true;
  }
  if (it->second.second != value) {
    it->second.second = value;
    changed = true;
  }
  return changed;
}

std::string TStoreTree::Serialize() const {
  std::string out = "; Per-user settings of Zentrel. Written by the program; keep the format.\n";
  for (const auto& [id, key] : Keys) {
    out += '[';
    bool first = true;
    for (const std::string& level : SplitKeyPath(key.Path)) {
      if (!first) out += '\\';
      out += EscapeLevel(level);
      first = false;
    }
    out += "]\n";
    for (const auto& [lower, nv] : key.Values) {
      out += EscapeText(nv.first, true) + '=' + EscapeText(nv.second, false) + '\n';
    }
  }
  return out;
}

TStoreTree TStoreTree::Parse(const std::string& text) {
  TStoreTree tree;
  std::vector<std::string> current;
  bool inKey = false;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t close = line.rfind(']');
      inKey = false;
      if (close == std::string_view::npos || close == 0) continue;
      current.clear();
      for (const std::string& level : SplitKeyPath(std::string(line.substr(1, close - 1)))) {
        current.push_back(UnescapeLevel(level));
      }
      if (current.empty()) continue;
      tree.Create(current);
      inKey = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inKey || eq == std::string_view::npos || eq == 0) continue;
    tree.Write(current, UnescapeText(line.substr(0, eq)), UnescapeText(line.substr(eq + 1)));
  }
  return tree;
}

void TMemoryUserStore::OpenKey(const std::string& keyPath) {
  tree_.Create(SplitKeyPath(keyPath));
}

std::optional<std::string> TMemoryUserStore::ReadString(const std::string& keyPath,
                                                        const std::string& name) {
  return tree_.Read(SplitKeyPath(keyPath), name);
}

void TMemoryUserStore::WriteString(const std::string& keyPath, const std::string& name,
                                   const std::string& value) {
  tree_.Write(SplitKeyPath(keyPath), name, value);
}

TFileUserStore::TFileUserStore(std::string directory)
    : directory_(std::move(directory)),
      file_(directory_.empty() ? std::string() : directory_ + "/store.ini") {}

std::string TFileUserStore::DefaultDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/zentrel";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/zentrel";
  return {};  // never a directory relative to wherever the program was started
}

void TFileUserStore::RequireDirectory() const {
  if (!directory_.empty()) return;
  throw EPlatformError(ecStore,
                       "The user store has no place: neither HOME nor XDG_CONFIG_HOME is set to "
                       "an absolute directory. Set HOME to your home directory, then start again.");
}

TStoreTree TFileUserStore::Load() const {
  RequireDirectory();
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    ThrowStore("read", file_, errno);
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      ::close(fd);
      ThrowStore("read", file_, err);
    }
    if (got == 0) break;
    data.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return TStoreTree::Parse(data);
}

template <typename F>
void TFileUserStore::Modify(F change) {
  RequireDirectory();
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) ThrowStore("create", directory_, ec.value());

  const std::string lockPath = directory_ + "/store.lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) ThrowStore("lock", lockPath, errno);
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }  // closing releases the flock
  } closer{lock};
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) ThrowStore("lock", lockPath, errno);
  }

  // Re-read under the lock: another process may have written since our last look.
  TStoreTree tree = Load();
  if (!change(tree)) return;
  const std::string data = tree.Serialize();

  // The new file is private from its first byte and reaches the disk before it replaces the
  // old one; a failure anywhere leaves the old file and no temporary one.
  TPosixFileSystem files;
  TAtomicFileWriter writer(files);
  TStatus status =
      writer.Create(file_, "tmp", TAtomicWriteOptions{.Sync = true, .Permissions = 0600});
  if (status.Ok()) status = writer.Write(data.data(), data.size());
  if (status.Ok()) status = writer.Commit();
  if (!status.Ok()) {
    TStatus::Failure(ecStore, "Cannot write the user store " + file_, status.Reason(),
                     status.SystemCode())
        .ThrowIfFailed("Check the permissions of that directory.");
  }
}

void TFileUserStore::OpenKey(const std::string& keyPath) {
  const auto levels = SplitKeyPath(keyPath);
  Modify([&](TStoreTree& tree) { return tree.Create(levels); });
}

std::optional<std::string> TFileUserStore::ReadString(const std::string& keyPath,
                                                      const std::string& name) {
  return Load().Read(SplitKeyPath(keyPath), name);
}

void TFileUserStore::WriteString(const std::string& keyPath, const std::string& name,
                                 const std::string& value) {
  const auto levels = SplitKeyPath(keyPath);
  Modify([&](TStoreTree& tree) { return tree.Write(levels, name, value); });
}

}  // namespace zen
