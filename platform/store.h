// The per-user store: a tree of keys holding named string values, in place of the current
// user's registry hive.
//
// Key paths are written with backslashes between the levels ("software\Zentrel\LastUpdate");
// empty levels (leading, trailing or doubled backslashes) are dropped. Key and value names are
// matched without regard to case (ASCII); a key keeps the spelling it was created with.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zen {

class IUserStore {
 public:
  virtual ~IUserStore() = default;
  // Opens the key, creating every missing level ("opening a key creates it").
  virtual void OpenKey(const std::string& keyPath) = 0;
  // The string value, or nothing when the key or the value is missing. Never creates anything.
  virtual std::optional<std::string> ReadString(const std::string& keyPath,
                                                const std::string& name) = 0;
  // Writes the value, creating the key's missing levels.
  virtual void WriteString(const std::string& keyPath, const std::string& name,
                           const std::string& value) = 0;
};

// Splits a key path into its levels, dropping empty ones.
std::vector<std::string> SplitKeyPath(const std::string& keyPath);

// The tree itself: keys identified by their lower-cased full path, each with its display path
// and values. Shared by both implementations below.
struct TStoreTree {
  struct TKey {
    std::string Path;  // spelling at creation, levels joined by '\'
    std::map<std::string, std::pair<std::string, std::string>>
        Values;  // lower name -> (name, value)
  };
  std::map<std::string, TKey> Keys;  // lower-cased path -> key

  // Creates missing levels; returns whether anything was added.
  bool Create(const std::vector<std::string>& levels);
  std::optional<std::string> Read(const std::vector<std::string>& levels,
                                  const std::string& name) const;
  // Returns whether the tree changed.
  bool Write(const std::vector<std::string>& levels, const std::string& name,
             const std::string& value);

  // The file form: a human-readable INI-like text. Each key is a line "[path]" with its levels
  // joined by '\'; inside a level, control characters, ']' and '%' are written %HH. Each value
  // is a line "name=value" below its key; in names and values backslash escapes (\\, \n, \r,
  // \t, \xHH; in names also '=' as \x3D) keep every byte on one line. Lines that do not parse
  // are skipped.
  std::string Serialize() const;
  static TStoreTree Parse(const std::string& text);
};

// Keeps everything in memory (for tests and for front ends that must not persist anything).
class TMemoryUserStore : public IUserStore {
 public:
  void OpenKey(const std::string& keyPath) override;
  std::optional<std::string> ReadString(const std::string& keyPath,
                                        const std::string& name) override;
  void WriteString(const std::string& keyPath, const std::string& name,
                   const std::string& value) override;
  const TStoreTree& Tree() const { return tree_; }

 private:
  TStoreTree tree_;
};

// The default store: the file "store.ini" in a directory, by default
// $XDG_CONFIG_HOME/zentrel (XDG_CONFIG_HOME defaults to $HOME/.config). Only absolute values
// count; with neither, DefaultDirectory is empty, and a store made with an empty directory
// throws EPlatformError(ecStore) at its first use, saying so: it never uses a directory relative
// to the current one.
//
// Every read loads the file afresh, so values written by another process are seen. A change
// takes an exclusive flock on "store.lock" in the same directory, re-reads the file under the
// lock, applies the change and replaces the file atomically (a temporary file in the same
// directory, flushed, then renamed over it), so two processes that write at once both keep
// their change and a reader never sees a half-written file. A change that would not alter the
// tree (opening an existing key) writes nothing.
//
// Throws EPlatformError(ecStore) when the directory, the lock or the file cannot be created,
// read or written; the old file then stays as it was.
class TFileUserStore : public IUserStore {
 public:
  explicit TFileUserStore(std::string directory);
  static std::string DefaultDirectory();
  const std::string& FilePath() const { return file_; }

  void OpenKey(const std::string& keyPath) override;
  std::optional<std::string> ReadString(const std::string& keyPath,
                                        const std::string& name) override;
  void WriteString(const std::string& keyPath, const std::string& name,
                   const std::string& value) override;

 private:
  void RequireDirectory() const;
  TStoreTree Load() const;
  template <typename F>
  void Modify(F change);

  std::string directory_;
  std::string file_;
};

}  // namespace zen
