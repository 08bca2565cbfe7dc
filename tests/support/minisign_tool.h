// A publisher's key pair made by Debian's minisign in a test's own directory (never a committed
// secret key), and signatures made with it.
#pragma once

#include <filesystem>
#include <string>

namespace zen::test {

class TMinisignTool {
 public:
  // Makes a key pair without a password in dir (files <name>.pub and <name>.key). Throws
  // std::runtime_error when minisign fails.
  explicit TMinisignTool(const std::filesystem::path& dir, const std::string& name = "key");

  // The base64 line of the public key (what PublicKeys and UpdateKey take).
  const std::string& PublicKey() const { return publicKey_; }
  const std::filesystem::path& PublicKeyFile() const { return publicFile_; }

  struct TSignOptions {
    std::string TrustedComment;    // minisign's own when empty: timestamp, file name, "hashed"
    bool Legacy = false;           // "Ed": over the file itself rather than its BLAKE2b-512 hash
    std::filesystem::path Output;  // default: file + ".minisig"
  };
  // Signs file; throws std::runtime_error when minisign fails.
  void Sign(const std::filesystem::path& file, const TSignOptions& options) const;
  void Sign(const std::filesystem::path& file) const { Sign(file, TSignOptions{}); }

 private:
  std::filesystem::path publicFile_;
  std::filesystem::path secretFile_;
  std::string publicKey_;
};

}  // namespace zen::test
