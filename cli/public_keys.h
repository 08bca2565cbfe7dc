// The options that give a command the publisher's public keys: --public-key KEY (the base64
// line of a minisign ".pub" file) and --public-key-file FILE (a ".pub" file), at most two keys
// in all.
#pragma once

#include <string>
#include <vector>

namespace zen::cli {

// True when option is one of the two. Adds the key to keys; false with error set (a usage
// error) when the key does not parse, the file cannot be read, or it would be a third key.
bool IsPublicKeyOption(const std::string& option);
bool AddPublicKey(const std::string& option, const std::string& value,
                  std::vector<std::string>& keys, std::string& error);

}  // namespace zen::cli
