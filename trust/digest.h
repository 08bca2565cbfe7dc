// Digests of downloaded and installed files. libgcrypt does the hashing; this is the small
// interface the engine and the tools use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zen {

// Makes libgcrypt ready for use (version check, no secure memory: we keep no secret keys).
// Safe to call any number of times; every entry of this folder calls it.
void InitCrypto();

using TSha256Digest = std::array<uint8_t, 32>;

// SHA-256 over data given in pieces.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(const void* data, std::size_t size);
  // The digest of everything given so far; the hasher starts afresh afterwards.
  TSha256Digest Final();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// 64 lower-case hex digits.
std::string HexDigest(const TSha256Digest& digest);
// 64 hex digits of either case; false for anything else.
bool ParseHexDigest(std::string_view text, TSha256Digest& digest);

}  // namespace zen
