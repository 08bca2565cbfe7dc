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
// and values. Shared by the in-memory store below and each system's file-backed store.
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

}  // namespace zen
