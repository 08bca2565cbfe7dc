// The minisign key and signature parsers and the verification, against files that minisign
// made (tests/data/minisign: two public keys, a CRLF file signed with the first key as "ED" and
// as legacy "Ed", and signed with the second key). Built for both systems, so both verify with
// the same code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "trust/minisign.h"

namespace zen::test {
namespace {

// Reads the fixtures as text, derives broken variants from one good key and one good signature,
// and compares the status of each variant with the expected one. Key and Signature parse fixtures
// that must be valid and hand on the result; KeyLine and ChangeLine find their line by counting
// line ends. The verification cases parse first and verify second, so a refusal there comes from
// the key lookup or a signature check, not from the format. The tests of the trusted comment and
// of Base64 use literal input only.
std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZEN_TEST_DATA_DIR) + "/minisign/" + name);
}

// The base64 line of a .pub file.
std::string KeyLine(const std::string& pubFile) {
  const std::string text = Fixture(pubFile);
  // Without a second line end, find gives npos and the huge count makes substr run to the end of
  // the text, so a missing final newline does no harm.
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TMinisignKey Key(const std::string& pubFile) {
  TMinisignKey key;
  // EXPECT, because ASSERT cannot be used in a function that returns a value: after a failed parse
  // the test is marked as failed and goes on with this key.
  EXPECT_EQ(ParsePublicKey(Fixture(pubFile), key), ssValid);
  return key;
}

TMinisignSignature Signature(const std::string& text) {
  TMinisignSignature signature;
  EXPECT_EQ(ParseSignature(text, signature), ssValid);
  return signature;
}

// Replaces the character at offset of line (0-based) with another base64 digit.
std::string ChangeLine(std::string text, int line, std::size_t offset) {
  std::size_t pos = 0;
  // The line must exist: past the last line end, npos + 1 wraps to 0 and the search starts again
  // at the first line.
  for (int i = 0; i < line; ++i) pos = text.find('\n', pos) + 1;
  char& c = text[pos + offset];
  // The new digit always differs from the old one. The offset must not hit the padding or the
  // digit before it, or the text may stop being canonical base64 and fail in the parser instead.
  c = c == 'A' ? 'B' : 'A';
  return text;
}

TEST(MinisignKey, ParsesTheKeyLineOrTheWholeFileAndRefusesAnythingElse) {
  const std::string line = KeyLine("key.pub");
  const TMinisignKey whole = Key("key.pub");
  TMinisignKey fromLine;
  ASSERT_EQ(ParsePublicKey(line, fromLine), ssValid);
  EXPECT_EQ(fromLine.KeyId, whole.KeyId);
  EXPECT_EQ(fromLine.Key, whole.Key);
  EXPECT_NE(Key("other.pub").KeyId, whole.KeyId);

  // A key whose y coordinate is tiny would make libgcrypt end the process: refused here.
  const std::string tinyKey = "RWQBAgMEBQYHCDU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NQAAAAAAAAAA";
  std::string crlf = Fixture("key.pub");
  crlf.insert(crlf.find('\n'), "\r");
  const std::vector<std::pair<std::string, TSignatureStatus>> cases = {
      {"  " + line + "\r\n", ssValid},
      {crlf, ssValid},
      {"", ssBadKey},
      {line.substr(0, line.size() - 4), ssBadKey},                // too short
      {line + "AAAA", ssBadKey},                                  // too long
      {"RX" + line.substr(2), ssBadKey},                          // not "Ed"
      {line.substr(0, 10) + "*" + line.substr(11), ssBadKey},     // not base64
      {line.substr(0, 10) + " " + line.substr(10), ssBadKey},     // space inside
      {"comment: x\n" + line, ssBadKey},                          // not an untrusted comment
      {"untrusted comment: a\n" + line + "\n" + line, ssBadKey},  // three lines
      {std::string(10000, 'A'), ssBadKey},
      {tinyKey, ssBadKey},
  };
  for (const auto& [text, expected] : cases) {
    TMinisignKey key;
    EXPECT_EQ(ParsePublicKey(text, key), expected) << text;
  }
}

TEST(MinisignSignature, ParsesBothAlgorithmsAndRefusesBrokenFiles) {
  const std::string good = Fixture("signed.ini.minisig");
  EXPECT_TRUE(Signature(good).Prehashed);
  EXPECT_FALSE(Signature(Fixture("legacy.minisig")).Prehashed);
  EXPECT_EQ(Signature(good).TrustedComment, "timestamp:1700000000\tfile:signed.ini\thashed");

  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::size_t secondLine = good.find('\n') + 1;
  const std::size_t thirdLine = good.find('\n', secondLine) + 1;
  const std::size_t fourthLine = good.find('\n', thirdLine) + 1;
  std::string wrongAlgorithm = good;
  // R and X are the digits 17 (010001) and 23 (010111): the first byte stays 01000101, "E", while
  // the second now starts with 0111. "D" starts with 0100 and "d" with 0110, so neither algorithm
  // matches.
  wrongAlgorithm[secondLine + 1] = 'X';  // "RX..." decodes to "E" + another letter
  const std::vector<std::pair<std::string, TSignatureStatus>> cases = {
      {crlf, ssValid},
      {good + "\n\n", ssValid},
      {good.substr(0, good.size() - 1), ssValid},  // no line end after the last line
      {"", ssBadFormat},
      {good.substr(0, fourthLine), ssBadFormat},  // no global signature
      {good.substr(secondLine), ssBadFormat},     // no untrusted comment
      {good.substr(0, thirdLine) + "trusted: x\n" + good.substr(fourthLine), ssBadFormat},
      {good.substr(0, fourthLine) + "AAAA\n", ssBadFormat},  // short global signature
      {wrongAlgorithm, ssBadFormat},
      {good + "more\n", ssBadFormat},
      {good.substr(0, thirdLine) + "trusted comment: " + std::string(9000, 'x') + "\n" +
           good.substr(fourthLine),
       ssBadFormat},
  };
  for (const auto& [text, expected] : cases) {
    TMinisignSignature signature;
    EXPECT_EQ(ParseSignature(text, signature), expected) << text;
  }
}

TEST(MinisignVerify, AcceptsTheSignedFileAndRefusesEveryChangedByte) {
  const std::string file = Fixture("signed.ini");
  const std::string good = Fixture("signed.ini.minisig");
  const std::vector<TMinisignKey> trusted = {Key("key.pub")};
  std::string changedFile = file;
  changedFile[3] ^= 1;
  // The same key id with another key: the signature is checked, not just the id.
  TMinisignKey impostor = Key("other.pub");
  impostor.KeyId = trusted[0].KeyId;
  std::string changedComment = good;
  // The replacement has the same length and is still a well-formed timestamp, so the file parses
  // and only the global signature, which covers the trusted comment, can reveal the change.
  changedComment.replace(changedComment.find("1700000000"), 10, "1800000000");

  struct TCase {
    const char* Name;
    std::vector<TMinisignKey> Keys;
    std::string Signature;
    std::string File;
    TSignatureStatus Expected;
  };
  const std::vector<TCase> cases = {
      {"hashed", trusted, good, file, ssValid},
      {"legacy", trusted, Fixture("legacy.minisig"), file, ssValid},
      {"second of two keys", {Key("other.pub"), trusted[0]}, good, file, ssValid},
      {"body changed", trusted, good, changedFile, ssBadSignature},
      {"legacy, body changed", trusted, Fixture("legacy.minisig"), changedFile, ssBadSignature},
      {"body cut", trusted, good, file.substr(0, file.size() - 1), ssBadSignature},
      {"signature changed", trusted, ChangeLine(good, 1, 40), file, ssBadSignature},
      {"trusted comment changed", trusted, changedComment, file, ssBadGlobal},
      {"global signature changed", trusted, ChangeLine(good, 3, 20), file, ssBadGlobal},
      {"another key", trusted, Fixture("other.minisig"), file, ssUnknownKey},
      {"no key", {}, good, file, ssUnknownKey},
      {"same id, another key", {impostor}, good, file, ssBadSignature},
  };
  for (const TCase& c : cases) {
    TMinisignSignature signature;
    ASSERT_EQ(ParseSignature(c.Signature, signature), ssValid) << c.Name;
    EXPECT_EQ(VerifySignature(c.Keys, signature, c.File), c.Expected) << c.Name;
  }
}

TEST(MinisignTrustedComment, ReadsTimestampAndFile) {
  struct TCase {
    std::string Comment;
    bool HasTimestamp;
    uint64_t Timestamp;
    bool HasFile;
    std::string File;
  };
  // A blank ends a timestamp but belongs to a file name, which runs to the next tab. The largest
  // uint64_t, 18446744073709551615, is read; one more overflows and counts as no timestamp. A
  // malformed timestamp is not replaced by a later good one, and an empty file name still counts
  // as present.
  const std::vector<TCase> cases = {
      {"timestamp:1700000000\tfile:update.ini\thashed", true, 1700000000, true, "update.ini"},
      {"timestamp:5 file:update.ini", true, 5, true, "update.ini"},
      {"file:my update.ini\ttimestamp:7", true, 7, true, "my update.ini"},
      {"timestamp:18446744073709551615\tfile:a", true, 18446744073709551615u, true, "a"},
      {"timestamp:18446744073709551616\tfile:a", false, 0, true, "a"},
      {"timestamp:-1\tfile:a", false, 0, true, "a"},
      {"timestamp:12x\ttimestamp:3", false, 0, false, ""},
      {"timestamp:\tfile:", false, 0, true, ""},
      {"TIMESTAMP:1 FILE:a", false, 0, false, ""},
      {"", false, 0, false, ""},
  };
  for (const TCase& c : cases) {
    const TTrustedComment t = ParseTrustedComment(c.Comment);
    EXPECT_EQ(t.HasTimestamp, c.HasTimestamp) << c.Comment;
    // The number is compared only when a timestamp is expected; File is compared in each case, so
    // it must be empty when there is none.
    if (c.HasTimestamp) {
      EXPECT_EQ(t.Timestamp, c.Timestamp) << c.Comment;
    }
    EXPECT_EQ(t.HasFile, c.HasFile) << c.Comment;
    EXPECT_EQ(t.File, c.File) << c.Comment;
  }
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  const std::vector<std::pair<std::string, const char*>> good = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}};
  for (const auto& [text, expected] : good) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(DecodeBase64(text, bytes)) << text;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  }
  // In "Zh==" the digit h is 33 (100001), and its low four bits belong to no byte; they must be
  // zero, as in "Zg==" with g = 32. "Zm9=" has the same kind of leftover bits. Line ends and the
  // URL alphabet's "-" and "_" are refused too.
  for (const char* text :
       {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm-v", "Zm_v"}) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(DecodeBase64(text, bytes)) << text;
  }
}

}  // namespace
}  // namespace zen::test
