/*
 * Parses minisign keys and signature files and checks a message against them. Text is cut into
 * lines, each base64 line is decoded strictly, and the bytes are split into fixed fields by
 * offset. VerifySignature then picks the key by id and makes two Ed25519 checks: one over the
 * message or its BLAKE2b-512 digest, one over the signature joined with the trusted comment. The
 * comment's fields are read separately by ParseTrustedComment, which checks no signature, so its
 * result means something only after VerifySignature has returned ssValid.
 */
#include "trust/minisign.h"

#include <gcrypt.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>

#include "trust/digest.h"

namespace zen {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Both layouts start with two algorithm letters and the 8-byte key id, giving 42 bytes for a key
// and 74 for a signature. The parsers below copy from offsets 2 and 10 accordingly.
constexpr std::size_t kKeySize = 2 + 8 + 32;
constexpr std::size_t kSignatureSize = 2 + 8 + 64;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Splits text into lines at LF, dropping a CR before it; a last line without LF counts.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives "a" and "b": a final LF adds no empty line, while an empty line in the middle
  // is kept and so counts towards the parsers' line numbers.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of text, so a text shorter than prefix compares unequal instead of
  // being read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

template <std::size_t N>
bool DecodeExact(std::string_view text, std::array<uint8_t, N>& out) {
  std::vector<uint8_t> bytes;
  if (!DecodeBase64(text, bytes) || bytes.size() != N) return false;
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return true;
}

// libgcrypt 1.10 ends the process (a fatal internal error in its field arithmetic) when it is
// given an Ed25519 key whose y coordinate is below 2^192, wherever the signature came from. A
// key that minisign made is that small with a chance of 2^-55 at this bound (2^200, one byte of
// margin), so such a key is taken as no key at all. The signature's own point is not affected.
bool UsableKey(const std::array<uint8_t, 32>& key) {
  // The key is little-endian, so bytes 25 to 31 hold bits 200 to 255. The top bit of byte 31 is
  // the sign of x and not part of y, hence the mask: a key whose only high bit is that one is
  // still refused.
  for (std::size_t i = 25; i < 32; ++i) {
    if ((i == 31 ? key[i] & 0x7F : key[i]) != 0) return true;
  }
  return false;
}

// The s-expressions are released however the check ends.
struct TSexp {
  gcry_sexp_t Value = nullptr;
  TSexp() = default;
  TSexp(const TSexp&) = delete;
  TSexp& operator=(const TSexp&) = delete;
  ~TSexp() { gcry_sexp_release(Value); }
};

// Pure Ed25519 (RFC 8032) of message under key.
TSignatureStatus VerifyEd25519(const std::array<uint8_t, 32>& key,
                               const std::array<uint8_t, 64>& signature, const void* message,
                               std::size_t size) {
  // The %b format takes its length as an int, so a longer message is refused before the cast below
  // could change its size.
  if (size > static_cast<std::size_t>(INT_MAX)) return ssCryptoFailure;
  TSexp publicKey, sig, data;
  if (gcry_sexp_build(&publicKey.Value, nullptr,
                      "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", 32, key.data()) != 0 ||
      gcry_sexp_build(&sig.Value, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0 ||
      gcry_sexp_build(&data.Value, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(size), message) != 0) {
    return ssCryptoFailure;
  }
  // Any error from the check itself counts as a bad signature; ssCryptoFailure is kept for inputs
  // that could not be built.
  return gcry_pk_verify(sig.Value, data.Value, publicKey.Value) == 0 ? ssValid : ssBadSignature;
}

bool Blake2b512(std::string_view message, std::array<uint8_t, 64>& digest) {
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, GCRY_MD_BLAKE2B_512, 0) != 0) return false;
  gcry_md_write(handle, message.data(), message.size());
  const unsigned char* value = gcry_md_read(handle, GCRY_MD_BLAKE2B_512);
  // The digest lives in the handle's buffer, so it must be copied before the handle is closed.
  if (value != nullptr) std::memcpy(digest.data(), value, digest.size());
  gcry_md_close(handle);
  return value != nullptr;
}

// The fields of a trusted comment: tab-separated, or space-separated when there is no tab.
std::vector<std::string_view> CommentFields(std::string_view comment) {
  // With a tab present, spaces belong to the fields: "timestamp:5\tfile:a b.zip" keeps the name "a
  // b.zip". Without one, the same name would be cut at "a".
  const char separator = comment.find('\t') != std::string_view::npos ? '\t' : ' ';
  std::vector<std::string_view> fields;
  while (!comment.empty()) {
    const std::size_t end = comment.find(separator);
    // A separator at the very start means an empty field, as between two separators in a row; it
    // is skipped.
    if (end != 0) fields.push_back(comment.substr(0, end));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return fields;
}

}  // namespace

bool ParseTimestamp(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. The maximum is 18446744073709551615: with v at
    // 1844674407370955161 a last digit 5 passes, while 6 lowers the limit to 1844674407370955160
    // and fails.
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

const char* SignatureStatusText(TSignatureStatus status) {
  switch (status) {
    case ssValid:
      return "valid";
    case ssBadKey:
      return "the public key is not a minisign key";
    case ssBadFormat:
      return "the signature file is not a minisign signature";
    case ssUnknownKey:
      return "signed with another key";
    case ssBadSignature:
      return "the signature does not match the file";
    case ssBadGlobal:
      return "the trusted comment does not match its signature";
    case ssCryptoFailure:
      return "the signature could not be checked";
  }
  return "unknown";
}

bool DecodeBase64(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Empty text passes and gives no bytes; the callers here refuse it by their size checks. After a
  // failure further on, bytes may hold the groups decoded so far.
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded; an '=' elsewhere reaches Base64Value and fails. "TQ=="
    // has pad 2 and values 19 and 16, giving the one byte 19 * 4 + 1 = 77. "TR==" would give the
    // same byte, but its dropped bits are 1, so it is refused.
    const std::size_t pad = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    int v[4] = {0, 0, 0, 0};
    for (std::size_t j = 0; j < 4 - pad; ++j) {
      v[j] = Base64Value(text[i + j]);
      if (v[j] < 0) return false;
    }
    // Padding only at the end, and the bits it drops must be zero (one spelling per value).
    if ((pad == 1 && (v[2] & 3) != 0) || (pad == 2 && (v[1] & 15) != 0)) return false;
    bytes.push_back(static_cast<uint8_t>(v[0] << 2 | v[1] >> 4));
    if (pad < 2) bytes.push_back(static_cast<uint8_t>((v[1] & 15) << 4 | v[2] >> 2));
    if (pad < 1) bytes.push_back(static_cast<uint8_t>((v[2] & 3) << 6 | v[3]));
  }
  return true;
}

TSignatureStatus ParsePublicKey(std::string_view text, TMinisignKey& key) {
  if (text.size() > kMaxSignatureFileSize) return ssBadKey;
  const std::vector<std::string_view> lines = Lines(Trim(text));
  std::string_view line;
  if (lines.size() == 1) {
    line = lines[0];
  } else if (lines.size() == 2 && StartsWith(lines[0], kUntrustedPrefix)) {
    line = Trim(lines[1]);
  } else {
    return ssBadKey;
  }
  std::vector<uint8_t> bytes;
  if (!DecodeBase64(line, bytes) || bytes.size() != kKeySize) return ssBadKey;
  if (bytes[0] != 'E' || bytes[1] != 'd') return ssBadKey;
  std::copy(bytes.begin() + 2, bytes.begin() + 10, key.KeyId.begin());
  std::copy(bytes.begin() + 10, bytes.end(), key.Key.begin());
  // key is already filled in when UsableKey refuses it, so the caller must go by the status and
  // not by the contents.
  return UsableKey(key.Key) ? ssValid : ssBadKey;
}

TSignatureStatus ParseSignature(std::string_view text, TMinisignSignature& signature) {
  if (text.size() > kMaxSignatureFileSize) return ssBadFormat;
  std::vector<std::string_view> lines = Lines(text);
  // Empty lines after the fourth (an editor's extra line end) are of no consequence.
  while (lines.size() > 4 && Trim(lines.back()).empty()) lines.pop_back();
  if (lines.size() != 4 || !StartsWith(lines[0], kUntrustedPrefix) ||
      !StartsWith(lines[2], kTrustedPrefix)) {
    return ssBadFormat;
  }
  std::vector<uint8_t> bytes;
  if (!DecodeBase64(lines[1], bytes) || bytes.size() != kSignatureSize || bytes[0] != 'E' ||
      (bytes[1] != 'D' && bytes[1] != 'd')) {
    return ssBadFormat;
  }
  TMinisignSignature parsed;
  parsed.Prehashed = bytes[1] == 'D';
  std::copy(bytes.begin() + 2, bytes.begin() + 10, parsed.KeyId.begin());
  std::copy(bytes.begin() + 10, bytes.end(), parsed.Signature.begin());
  // The comment is kept as written, without trimming, because the global signature covers its
  // exact bytes.
  parsed.TrustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!DecodeExact(lines[3], parsed.GlobalSignature)) return ssBadFormat;
  // Assigned only after the last check, so a failed parse leaves the caller's signature as it was.
  signature = std::move(parsed);
  return ssValid;
}

// Keys are used as given, without repeating the UsableKey test, so they must have come through
// ParsePublicKey with ssValid.
TSignatureStatus VerifySignature(const std::vector<TMinisignKey>& keys,
                                 const TMinisignSignature& signature, std::string_view message) {
  // The first key with the id decides; a second key with the same id is not tried.
  const auto key = std::find_if(keys.begin(), keys.end(),
                                [&](const TMinisignKey& k) { return k.KeyId == signature.KeyId; });
  if (key == keys.end()) return ssUnknownKey;
  try {
    InitCrypto();
  } catch (const std::exception&) {
    return ssCryptoFailure;
  }
  TSignatureStatus status = ssCryptoFailure;
  if (signature.Prehashed) {
    std::array<uint8_t, 64> digest{};
    if (!Blake2b512(message, digest)) return ssCryptoFailure;
    status = VerifyEd25519(key->Key, signature.Signature, digest.data(), digest.size());
  } else {
    status = VerifyEd25519(key->Key, signature.Signature, message.data(), message.size());
  }
  if (status != ssValid) return status;

  // The 64 raw signature bytes followed by the comment text are what the global signature covers.
  // This ties the comment to this one signature, so a comment taken from another signature file
  // does not verify.
  std::string global(signature.Signature.begin(), signature.Signature.end());
  global += signature.TrustedComment;
  status = VerifyEd25519(key->Key, signature.GlobalSignature, global.data(), global.size());
  // Renamed so that the caller can tell a changed comment from a changed file; a crypto failure
  // passes through unchanged.
  return status == ssBadSignature ? ssBadGlobal : status;
}

TTrustedComment ParseTrustedComment(std::string_view comment) {
  // Only the first field of each name counts: a later one cannot stand in for a bad first one.
  TTrustedComment result;
  bool timestampSeen = false;
  bool fileSeen = false;
  for (std::string_view field : CommentFields(comment)) {
    if (!timestampSeen && StartsWith(field, "timestamp:")) {
      timestampSeen = true;
      // A bad number leaves HasTimestamp false and Timestamp 0, and since the field already counts
      // as seen, a later good one is ignored.
      result.HasTimestamp = ParseTimestamp(field.substr(10), result.Timestamp);
    } else if (!fileSeen && StartsWith(field, "file:")) {
      fileSeen = true;
      result.File = std::string(field.substr(5));
      result.HasFile = true;
    }
  }
  return result;
}

}  // namespace zen
