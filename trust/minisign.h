// Signatures in minisign's format: a publisher's Ed25519 public key and the ".minisig" file
// beside a signed file. Parsing is strict and bounded and never throws on bad input; the
// verification is libgcrypt's (Ed25519, BLAKE2b-512).
//
//   public key:  base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key (the second line of a
//                ".pub" file, whose first line is "untrusted comment: ...")
//   signature:   untrusted comment: <text>
//                base64 of "ED" (over BLAKE2b-512 of the file) or "Ed" (over the file itself)
//                  + 8-byte key id + 64-byte signature
//                trusted comment: <text>
//                base64 of the 64-byte global signature over signature + trusted comment text
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zen {

enum TSignatureStatus : uint8_t {
  ssValid,
  ssBadKey,         // the public key does not parse
  ssBadFormat,      // the signature file does not parse
  ssUnknownKey,     // signed with a key that is not among the trusted ones
  ssBadSignature,   // the signature over the file does not verify
  ssBadGlobal,      // the signature over signature and trusted comment does not verify
  ssCryptoFailure,  // libgcrypt refused the operation itself
};

// A short English description of a status, for messages.
const char* SignatureStatusText(TSignatureStatus status);

using TKeyId = std::array<uint8_t, 8>;

struct TMinisignKey {
  TKeyId KeyId{};
  std::array<uint8_t, 32> Key{};
};

struct TMinisignSignature {
  bool Prehashed = true;  // "ED": the signature is over BLAKE2b-512 of the file
  TKeyId KeyId{};
  std::array<uint8_t, 64> Signature{};
  std::string TrustedComment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> GlobalSignature{};
};

// What the trusted comment says about the signed file: "timestamp:<seconds>" and
// "file:<name>", fields separated by tabs (or, in a comment without a tab, by spaces).
struct TTrustedComment {
  bool HasTimestamp = false;
  uint64_t Timestamp = 0;
  bool HasFile = false;
  std::string File;
};

// The longest ".minisig" file taken (a trusted comment of a few KiB at most).
constexpr std::size_t kMaxSignatureFileSize = 8192;

// A key as the base64 line alone, or as a whole ".pub" file (comment line and key line).
// Surrounding white space is ignored. ssValid or ssBadKey.
TSignatureStatus ParsePublicKey(std::string_view text, TMinisignKey& key);

// A ".minisig" file; line ends LF or CRLF. ssValid or ssBadFormat.
TSignatureStatus ParseSignature(std::string_view text, TMinisignSignature& signature);

// Checks the signature of message with the trusted key whose id it names: ssValid,
// ssUnknownKey, ssBadSignature, ssBadGlobal or ssCryptoFailure.
TSignatureStatus VerifySignature(const std::vector<TMinisignKey>& keys,
                                 const TMinisignSignature& signature, std::string_view message);

// Reads the fields of a trusted comment; unknown fields are ignored. A timestamp that is not
// all digits or does not fit 64 bits counts as missing.
TTrustedComment ParseTrustedComment(std::string_view comment);

// Seconds as decimal digits only, at most what 64 bits hold; false for anything else.
bool ParseTimestamp(std::string_view text, uint64_t& value);

// Standard base64 with padding, strictly (no white space, canonical padding). False when text
// is not that.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace zen
