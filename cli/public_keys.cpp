#include "cli/public_keys.h"

#include <fstream>

#include "netupdate/signature.h"

namespace zen::cli {

bool IsPublicKeyOption(const std::string& option) {
  return option == "--public-key" || option == "--public-key-file";
}

bool AddPublicKey(const std::string& option, const std::string& value,
                  std::vector<std::string>& keys, std::string& error) {
  std::string text = value;
  if (option == "--public-key-file") {
    std::ifstream in(value, std::ios::binary);
    if (!in) {
      error = option + ": cannot read '" + value + "'";
      return false;
    }
    // A key file is a few lines; one longer than a signature file is not one.
    text.assign(kMaxSignatureFileSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  TMinisignKey key;
  if (ParsePublicKey(text, key) != ssValid) {
    error = option + ": '" + value + "' is not a minisign public key";
    return false;
  }
  if (keys.size() >= kMaxPublicKeys) {
    error = option + ": at most " + std::to_string(kMaxPublicKeys) + " public keys";
    return false;
  }
  keys.push_back(text);
  return true;
}

}  // namespace zen::cli
