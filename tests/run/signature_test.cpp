// Signed control files: runs with PublicKeys set against keys and signatures that Debian's
// minisign makes at test time. A refused control file ends the run as one that is not there:
// no box, no program, no redirection or date remembered, no local copy left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/store.h"
#include "run_fixture.h"
#include "tests/support/minisign_tool.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

// Stored joins the key and the section with a backslash. The engine gets the same two constants,
// so what a run remembers and what a test reads back stay under one path.
constexpr const char* kStoreKey = "software\\Zentrel";
constexpr const char* kStoreSection = "LastUpdate";
// Has compares whole log lines, so this text must match the engine's word for word. The same line
// is expected for a changed file, a missing signature and an unusable key; only a timestamp that
// is too old has its own line.
constexpr const char* kRefused = "status 2 0 Update control file signature not valid";
constexpr const char* kOlder = "status 2 0 Update control file is older than the last one accepted";

// A world whose engine trusts a fresh key, remembering under software\Zentrel\LastUpdate.
struct TSignedWorld {
  // The engine trusts Key alone. Other is a second, working key pair that counts as foreign until
  // a test adds its public key.
  TSignedWorld() : Key(MakeKeyDir(W), "publisher"), Other(W.Dir / "keys", "other") {
    W.Engine->PublicKeys = {Key.PublicKey()};
    W.Engine->LastURLEntry = {true, kStoreKey, kStoreSection};
  }

  static fs::path MakeKeyDir(TRunWorld& w) {
    fs::create_directories(w.Dir / "keys");
    return w.Dir / "keys";
  }

  // A value that was never written reads as "", so the tests take an empty result to mean that
  // nothing was remembered.
  std::string Stored(const std::string& name) {
    return W.Platform.Store->ReadString(std::string(kStoreKey) + "\\" + kStoreSection, name)
        .value_or("");
  }

  bool Has(const TLog& log, const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  // Members are initialised in this order, and it matters: W must exist before MakeKeyDir uses it,
  // and Key's initialiser makes the keys directory that Other then shares.
  TRunWorld W;
  TMinisignTool Key;
  TMinisignTool Other;
};

// Changes one base64 digit of line (0-based) of a file.
void ChangeLine(const std::string& path, int line, std::size_t offset) {
  std::string text = ReadFile(path);
  std::size_t pos = 0;
  for (int i = 0; i < line; ++i) pos = text.find('\n', pos) + 1;
  char& c = text[pos + offset];
  // An A becomes B and any other digit becomes A, so the text does change, keeps its length and is
  // still made of base64 digits.
  c = c == 'A' ? 'B' : 'A';
  WriteFile(path, text);
}

// Each entry leaves a trace the test can look for: the date and updateURL in the store, msg as a
// box and runafter as a started program.
const std::string kControl =
    "[update]\ndate=01/01/2030\n[action]\nmsg=hello\nrunafter=after\nupdateURL=" +
    std::string("elsewhere.ini\n");

TEST(SignedRun, RefusesEveryChangedOrForeignSignatureAndAcceptsBothAlgorithms) {
  using TPrepare = std::function<void(TSignedWorld&, const std::string& control)>;
  // Prepare gets the path of the published control file and leaves beside it the signature, if
  // any, that the run will meet.
  struct TCase {
    const char* Name;
    TPrepare Prepare;
    bool Accepted;
  };
  const std::vector<TCase> cases = {
      {"signed", [](TSignedWorld& s, const std::string& c) { s.Key.Sign(c); }, true},
      {"legacy Ed signature",
       [](TSignedWorld& s, const std::string& c) { s.Key.Sign(c, {.Legacy = true}); }, true},
      {"a byte of the body changed",
       [](TSignedWorld& s, const std::string& c) {
         // Signing comes first, so the signature belongs to the old body. One letter then turns
         // hello into jello, with the length unchanged.
         s.Key.Sign(c);
         std::string text = ReadFile(c);
         text[text.find("hello")] = 'j';
         WriteFile(c, text);
       },
       false},
      {"a byte of the trusted comment changed",
       [](TSignedWorld& s, const std::string& c) {
         // The comment is given explicitly so that its digits can be found again. The change makes
         // 1700000000 into 2700000000, a later time, so age cannot be what gets it refused.
         s.Key.Sign(c, {.TrustedComment = "timestamp:1700000000\tfile:update.ini"});
         std::string text = ReadFile(c + ".minisig");
         text[text.find("1700000000")] = '2';
         WriteFile(c + ".minisig", text);
       },
       false},
      {"a byte of the signature line changed",
       [](TSignedWorld& s, const std::string& c) {
         s.Key.Sign(c);
         ChangeLine(c + ".minisig", 1, 50);
       },
       false},
      {"signed with another key", [](TSignedWorld& s, const std::string& c) { s.Other.Sign(c); },
       false},
      {"no signature", [](TSignedWorld&, const std::string&) {}, false},
      {"a valid signature beyond the 8 KiB a signature file may have",
       [](TSignedWorld& s, const std::string& c) {
         s.Key.Sign(c);
         // The newlines alone make 8192 bytes, so the file is over the limit however short the
         // signature is, while the signature's own lines stay intact at the front.
         WriteFile(c + ".minisig", ReadFile(c + ".minisig") + std::string(8192, '\n'));
       },
       false},
      {"an empty signature file",
       [](TSignedWorld&, const std::string& c) { WriteFile(c + ".minisig", ""); }, false},
      {"signed as another file",
       [](TSignedWorld& s, const std::string& c) {
         // The signature itself matches the body; only the name in the trusted comment differs
         // from the published update.ini.
         s.Key.Sign(c, {.TrustedComment = "timestamp:1700000000\tfile:other.ini"});
       },
       false},
      {"no timestamp",
       [](TSignedWorld& s, const std::string& c) {
         s.Key.Sign(c, {.TrustedComment = "file:update.ini"});
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case needs a fresh world. An accepted run stores elsewhere.ini as LastURL, and a later
    // run in the same world would start from there.
    TSignedWorld s;
    const std::string control = s.W.Publish("update.ini", kControl);
    s.W.Engine->URL = control;
    c.Prepare(s, control);
    const TLog log = s.W.Run();

    // Comparing with Accepted checks both directions: a refused file must leave none of these
    // traces, and an accepted one must leave all of them.
    EXPECT_EQ(s.Has(log, kRefused), !c.Accepted);
    EXPECT_EQ(s.Has(log, "status 3 0 Update control file found"), c.Accepted);
    EXPECT_EQ(s.Has(log, "box information ok cancel hello"), c.Accepted);
    EXPECT_EQ(s.Has(log, "exec after"), c.Accepted);
    EXPECT_EQ(s.Stored("LastURL").empty(), !c.Accepted);
    EXPECT_EQ(s.Stored("LastDate").empty(), !c.Accepted);
    EXPECT_EQ(s.Stored("LastSignedTime").empty(), !c.Accepted);
    // The local copies must be gone after either outcome, so these two checks do not depend on
    // Accepted.
    EXPECT_FALSE(fs::exists(s.W.Tmp + "/update.ini"));
    EXPECT_FALSE(fs::exists(s.W.Tmp + "/update.ini.minisig"));
  }
}

TEST(SignedRun, AnOlderTimestampIsRefusedAndTheSameAcceptedWhateverSaveSays) {
  TSignedWorld s;
  s.W.Engine->LastURLEntry.Save = false;  // the timestamp is remembered all the same
  const std::string control = s.W.Publish("update.ini", "[action]\nmsg=hello\n");
  s.W.Engine->URL = control;
  // Signs the same body anew and runs in the same world, so between runs only the timestamp and
  // the remembered value differ.
  auto runSignedAt = [&](const std::string& seconds) {
    s.Key.Sign(control, {.TrustedComment = "timestamp:" + seconds + "\tfile:update.ini"});
    return s.W.Run();
  };

  TLog log = runSignedAt("2000000000");
  EXPECT_TRUE(s.Has(log, "box information ok cancel hello"));
  EXPECT_EQ(s.Stored("LastSignedTime"), "2000000000");

  // One second below the remembered 2000000000 is enough to be refused, although the signature is
  // valid. The stored time must not move back either.
  log = runSignedAt("1999999999");
  EXPECT_TRUE(s.Has(log, kOlder));
  EXPECT_FALSE(s.Has(log, "status 3 0 Update control file found"));
  EXPECT_FALSE(s.Has(log, "box information ok cancel hello"));
  EXPECT_FALSE(fs::exists(s.W.Tmp + "/update.ini"));
  EXPECT_EQ(s.Stored("LastSignedTime"), "2000000000");

  // An equal time passes, otherwise an unchanged control file could be run only once.
  log = runSignedAt("2000000000");
  EXPECT_TRUE(s.Has(log, "box information ok cancel hello"));

  log = runSignedAt("2000000001");
  EXPECT_TRUE(s.Has(log, "box information ok cancel hello"));
  EXPECT_EQ(s.Stored("LastSignedTime"), "2000000001");
}

TEST(SignedRun, ARedirectionToAnUnsignedFileIsRefusedOnTheNextRun) {
  TSignedWorld s;
  const std::string first =
      s.W.Publish("first.ini", "[action]\nupdateURL=" + s.W.Srv + "/second.ini\n");
  const std::string second = s.W.Publish("second.ini", "[action]\nmsg=second\n");
  s.Key.Sign(first);
  s.W.Engine->URL = first;
  // The first run only stores the new address. Had it gone on to the unsigned second.ini at once,
  // the refusal would already be in this log.
  EXPECT_FALSE(s.Has(s.W.Run(), kRefused));
  EXPECT_EQ(s.Stored("LastURL"), second);

  // URL still names first.ini; it is the stored LastURL that sends this run to second.ini.
  TLog log = s.W.Run();
  EXPECT_TRUE(s.Has(log, "status 3 0 Download : " + second + ".minisig"));
  EXPECT_TRUE(s.Has(log, kRefused));
  EXPECT_FALSE(s.Has(log, "box information ok cancel second"));

  // This also shows that the refusal left LastURL alone: a run that went back to first.ini would
  // show no box.
  s.Key.Sign(second);  // once the publisher signs it, it runs
  log = s.W.Run();
  EXPECT_TRUE(s.Has(log, "box information ok cancel second"));
}

TEST(SignedRun, TwoKeysLetAPublisherRollAndABrokenKeyRefusesEverything) {
  TSignedWorld s;
  const std::string control = s.W.Publish("update.ini", "[action]\nmsg=hello\n");
  s.W.Engine->URL = control;
  // Other is second in the list below, so a signature must be tried against more than the first
  // key.
  s.Other.Sign(control);
  s.W.Engine->PublicKeys = {s.Key.PublicKey(), s.Other.PublicKey()};
  EXPECT_TRUE(s.Has(s.W.Run(), "box information ok cancel hello"));

  // The second list contains the signing key and is refused all the same, so a list can be
  // rejected as a whole. The signature is not renewed; its time equals the remembered one and
  // cannot cause the refusal.
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{"not a key"},
        std::vector<std::string>{s.Key.PublicKey(), s.Other.PublicKey(), s.Other.PublicKey()}}) {
    s.W.Engine->PublicKeys = keys;
    EXPECT_TRUE(s.Has(s.W.Run(), kRefused));
  }
}

TEST(SignedRun, HttpRedirectedAndFtpControlFilesWithTheirSignatures) {
  TSignedWorld s;
  const std::string control = s.W.Publish("update.ini", "[action]\nmsg=hello\n");
  s.Key.Sign(control);

  // Behind a redirection the signature's address is the control file's with ".minisig"
  // appended, which the server redirects to the signature.
  THttpTestServer http({s.W.Srv});
  s.W.Engine->UpdateType = httpUpdate;
  // The address ends in the to= value, so the appended suffix becomes part of it and the
  // redirection leads to /update.ini.minisig.
  s.W.Engine->URL = http.Url("/_/redirect/2?to=/update.ini");
  TLog log = s.W.Run();
  EXPECT_TRUE(
      s.Has(log, "status 3 0 Download : " + http.Url("/_/redirect/2?to=/update.ini") + ".minisig"));
  EXPECT_TRUE(s.Has(log, "box information ok cancel hello"));

  // Serves the same directory as the HTTP server, so the control file and signature are the ones
  // already accepted above.
  TFtpTestServer ftp({.Root = s.W.Srv});
  s.W.Engine->UpdateType = ftpUpdate;
  s.W.Engine->Host = "127.0.0.1";
  s.W.Engine->Port = ftp.Port();
  s.W.Engine->FTPPassive = true;
  s.W.Engine->URL = "update.ini";
  s.W.Engine->LastURLEntry.Save = false;
  log = s.W.Run();
  EXPECT_TRUE(s.Has(log, "status 3 0 Download : update.ini.minisig"));
  EXPECT_TRUE(s.Has(log, "box information ok cancel hello"));

  // The same server without the signature: refused, and nothing of the file is used.
  fs::remove(control + ".minisig");
  // Having accepted the same bytes twice does not help: each run needs the signature again.
  log = s.W.Run();
  EXPECT_TRUE(s.Has(log, kRefused));
  EXPECT_FALSE(s.Has(log, "box information ok cancel hello"));
  EXPECT_FALSE(fs::exists(s.W.Tmp + "/update.ini"));
}

}  // namespace
}  // namespace zen::test
