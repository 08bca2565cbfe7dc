/*
 * Wraps libgcrypt's SHA-256 and converts digests to and from hex text. Constructing a hasher runs
 * InitCrypto and opens one handle, which Update feeds, Final reads and resets, and the destructor
 * closes.
 */
#include "trust/digest.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

namespace zen {

void InitCrypto() {
  static std::once_flag once;
  // When the lambda throws, call_once leaves the flag unset, so the next caller makes the attempt
  // again.
  std::call_once(once, [] {
    if (!gcry_check_version(GCRYPT_VERSION)) {
      throw std::runtime_error("libgcrypt is older than the one the program was built with");
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

struct TSha256::TState {
  gcry_md_hd_t Handle = nullptr;
};

TSha256::TSha256() : state_(std::make_unique<TState>()) {
  InitCrypto();
  if (gcry_md_open(&state_->Handle, GCRY_MD_SHA256, 0) != 0) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

TSha256::~TSha256() {
  gcry_md_close(state_->Handle);
}

void TSha256::Update(const void* data, std::size_t size) {
  gcry_md_write(state_->Handle, data, size);
}

TSha256Digest TSha256::Final() {
  TSha256Digest digest{};
  const unsigned char* value = gcry_md_read(state_->Handle, GCRY_MD_SHA256);
  // value points into the handle's own buffer, so it is copied before the reset. Without the reset
  // the finalized handle could take no further data.
  std::copy(value, value + digest.size(), digest.begin());
  gcry_md_reset(state_->Handle);
  return digest;
}

std::string HexDigest(const TSha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseHexDigest(std::string_view text, TSha256Digest& digest) {
  if (text.size() != digest.size() * 2) return false;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    int high = HexValue(text[2 * i]);
    int low = HexValue(text[2 * i + 1]);
    // Pairs before a bad one are already stored, so digest may be partly changed on false. The
    // pair "9f" gives 9 * 16 + 15 = 159.
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace zen
