// The per-user store of platform/store.h as a file.
#pragma once

#include <optional>
#include <string>

#include "platform/store.h"

namespace zen {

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
  // The store in DefaultDirectory().
  TFileUserStore() : TFileUserStore(DefaultDirectory()) {}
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
