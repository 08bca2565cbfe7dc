// The minisign key and signature parsers, the trusted comment's fields and base64: bounded,
// never throwing, and what they accept keeps its shape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trust/minisign.h"

// The public key of tests/data/minisign/key.pub.
constexpr const char* kKey = "RWQ9N7xyKB1lVSGKhxGdo4/89k5yp4v99gMgU5R/9f9F4+v24F1yrlJb";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  zen::TMinisignKey key;
  const zen::TSignatureStatus keyStatus = zen::ParsePublicKey(text, key);
  if (keyStatus != zen::ssValid && keyStatus != zen::ssBadKey) __builtin_trap();

  zen::TMinisignSignature signature;
  const zen::TSignatureStatus status = zen::ParseSignature(text, signature);
  if (status == zen::ssValid) {
    // One line of the file: never a line end inside, never longer than the file.
    if (signature.TrustedComment.find('\n') != std::string::npos ||
        signature.TrustedComment.size() > size) {
      __builtin_trap();
    }
    // Checked against a real key under the signature's own id: the verification runs to a
    // verdict whatever the signature holds.
    zen::TMinisignKey own;
    if (zen::ParsePublicKey(kKey, own) != zen::ssValid) __builtin_trap();
    own.KeyId = signature.KeyId;
    const zen::TSignatureStatus verdict = zen::VerifySignature({own}, signature, text);
    if (verdict == zen::ssUnknownKey || verdict == zen::ssBadKey) __builtin_trap();
    const zen::TTrustedComment comment = zen::ParseTrustedComment(signature.TrustedComment);
    if (comment.HasFile && comment.File.size() > signature.TrustedComment.size()) __builtin_trap();
  } else if (status != zen::ssBadFormat) {
    __builtin_trap();
  }

  // Three bytes for every four digits, less one for each '=' at the end.
  std::vector<uint8_t> bytes;
  if (zen::DecodeBase64(text, bytes)) {
    std::size_t padding = 0;
    while (padding < 2 && padding < size && text[size - 1 - padding] == '=') ++padding;
    if (bytes.size() != size / 4 * 3 - padding) __builtin_trap();
  }
  return 0;
}
