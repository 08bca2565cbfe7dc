// The checksums of file entries (sha256=, size=) in whole runs over HTTP, FTP and file copies: a
// file is taken only when it matches, and one that does not leaves the earlier file whole and no
// partial file beside it. Expected digests come from sha256sum, not from the code under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;

const std::string kMismatch = "Downloaded file does not match its checksum : ";

std::string Sha256Sum(const std::string& path) {
  const TRunResult r = RunProgram({"sha256sum", path});
  if (r.ExitCode != 0 || r.Out.size() < 64) throw std::runtime_error("sha256sum " + path);
  return r.Out.substr(0, 64);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string S3Download(const std::string& url) {
  return "status 3 0 Download : " + url;
}

// The restart test of a run that keeps AppUpdate: logged and declined.
void DeclineRestarts(TRunWorld& w) {
  w.Engine->OnAppRestart = [&w](TNetUpdate&, bool& allow) {
    w.Log.push_back("restart");
    allow = false;
  };
}

bool Has(const TLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// A key pair made by minisign and the control file signed with it, so that a run with the key
// set finds a valid signature beside the control file.
std::string SignWithNewKey(const TRunWorld& w, const std::string& controlFile) {
  const std::string pub = w.Dir / "key.pub";
  const std::string sec = w.Dir / "key.sec";
  if (RunProgram({"minisign", "-G", "-W", "-p", pub, "-s", sec}).ExitCode != 0 ||
      RunProgram({"minisign", "-S", "-s", sec, "-m", controlFile}).ExitCode != 0) {
    throw std::runtime_error("minisign failed");
  }
  const std::string text = ReadFile(pub);
  const auto nl = text.find('\n');
  return text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
}

enum TMode { mHttp, mFtp, mFile };

// One file entry over one kind of transfer, into a directory that holds an earlier data.bin.
TEST(UpdateRunChecksums, OnlyAMatchingFileReplacesTheEarlierOne) {
  const std::string body = RandomBytes(300000, 7);  // many transfer blocks
  struct TCase {
    const char* Name;
    std::string Sha256;  // "right", "wrong", or the value as written
    std::string Size;    // "right", "+1", "-1", or the value as written
    bool Key;            // a public key is set
    bool Taken;
    bool Downloaded;  // a transfer was started at all
  };
  const std::vector<TCase> cases = {
      {"right digest and size", "right", "right", false, true, true},
      {"right digest, upper case, no size", "RIGHT", "", true, true, true},
      {"wrong digest", "wrong", "right", false, false, true},
      {"longer than size", "right", "-1", false, false, true},
      {"shorter than size", "right", "+1", false, false, true},
      {"size alone, wrong", "", "+1", false, false, true},
      {"no digest with a key", "", "right", true, false, false},
      {"no checksum without a key", "", "", false, true, true},
      {"digest that is not one", "abc", "", false, false, false},
      {"size that is not one", "right", "0x10", false, false, false},
  };
  for (const TMode mode : {mHttp, mFtp, mFile}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode == mHttp  ? "http: "
                               : mode == mFtp ? "ftp: "
                                              : "file: ") +
                   c.Name);
      TRunWorld w;
      const std::string published = w.Publish("data.bin", body);
      const std::string right = Sha256Sum(published);
      std::string sha256 = c.Sha256 == "right" || c.Sha256 == "RIGHT" ? right : c.Sha256;
      if (c.Sha256 == "RIGHT") {
        for (char& ch : sha256)
          ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      if (c.Sha256 == "wrong") sha256 = std::string(64, '0');
      std::string size = c.Size;
      if (c.Size == "right") size = std::to_string(body.size());
      if (c.Size == "+1") size = std::to_string(body.size() + 1);
      if (c.Size == "-1") size = std::to_string(body.size() - 1);

      THttpTestServer http({w.Srv});
      std::unique_ptr<TFtpTestServer> ftp;
      std::string url = w.Srv + "/data.bin";
      w.Engine->URL = w.Srv + "/update.ini";
      if (mode == mHttp) {
        w.Engine->UpdateType = httpUpdate;
        w.Engine->URL = http.Url("/update.ini");
        url = http.Url("/data.bin");
      } else if (mode == mFtp) {
        ftp = std::make_unique<TFtpTestServer>(TFtpTestServer::TOptions{.Root = w.Srv});
        w.Engine->UpdateType = ftpUpdate;
        w.Engine->Host = "127.0.0.1";
        w.Engine->Port = ftp->Port();
        w.Engine->URL = "update.ini";
        url = "data.bin";
      }
      std::string entry = "[file1]\nurl=" + url + "\ntargetdir=" + w.App + "\\data\n";
      if (!sha256.empty()) entry += "sha256=" + sha256 + "\n";
      if (!size.empty()) entry += "size=" + size + "\n";
      const std::string control = w.Publish(
          "update.ini", "[application]\nappupdate=1\nappname=again\n[files]\ncount=1\n" + entry);
      if (c.Key) w.Engine->PublicKeys = {SignWithNewKey(w, control)};
      fs::create_directories(w.App + "/data");
      WriteFile(w.App + "/data/data.bin", "earlier file");
      w.Engine->AppUpdate = false;
      DeclineRestarts(w);

      const TLog log = w.Run();
      EXPECT_EQ(Has(log, S3Download(url)), c.Downloaded);
      EXPECT_EQ(Has(log, "status 2 0 " + kMismatch + url), !c.Taken);
      EXPECT_FALSE(Has(log, "status 2 0 Cannot download update file " + url));
      EXPECT_EQ(ReadFile(w.App + "/data/data.bin"), c.Taken ? body : "earlier file");
      EXPECT_EQ(FilesIn(w.App + "/data"), std::vector<std::string>{"data.bin"})
          << "no partial file";
      EXPECT_EQ(w.Engine->AppUpdate, c.Taken) << "a refused file clears the application update";
    }
  }
}

// A transfer longer than size= is stopped at its first byte beyond it: announced, it is not read
// at all; without a length, nothing beyond the size is written.
TEST(UpdateRunChecksums, ALongerTransferStopsAtTheSize) {
  constexpr std::size_t kSize = 1000;
  for (const char* path : {"/_/size/5000000", "/_/nolength/5000000"}) {
    SCOPED_TRACE(path);
    TRunWorld w;
    THttpTestServer http({w.Srv});
    const std::string url = http.Url(path);
    w.Publish("update.ini", "[files]\ncount=1\n[file1]\nurl=" + url + "\ntargetdir=" + w.App +
                                "\nsize=" + std::to_string(kSize) + "\n");
    w.Engine->UpdateType = httpUpdate;
    w.Engine->URL = http.Url("/update.ini");
    int32_t lastPos = 0;
    w.Engine->OnFileProgress = [&](TNetUpdate&, const std::string& file, int32_t pos, int32_t) {
      if (file.find("5000000") != std::string::npos) lastPos = pos;
    };
    const TLog log = w.Run();
    EXPECT_TRUE(Has(log, "status 2 0 " + kMismatch + url));
    EXPECT_LE(lastPos, static_cast<int32_t>(kSize));
    EXPECT_EQ(FilesIn(w.App), std::vector<std::string>{});
  }
}

// The file is checked as it arrives, before it is expanded or extracted: a compressed file with
// its own digest expands, a cabinet with a wrong one is neither kept nor extracted, and the
// earlier files stay.
TEST(UpdateRunChecksums, TheDownloadIsCheckedBeforeItIsExpandedOrExtracted) {
  TRunWorld w;
  const fs::path staging = w.Dir / "staging";
  fs::create_directories(staging / "data");
  WriteFile(staging / "game.exe", std::string(300, 'G') + "new game");
  ASSERT_EQ(RunProgram({"mscompress", (staging / "game.exe").string()}).ExitCode, 0);
  fs::rename(staging / "game.exe_", fs::path(w.Srv) / "game.exe_");
  WriteFile(staging / "data" / "level.dat", "level two");
  ASSERT_EQ(
      RunProgram({"gcab", "-c", w.Srv + "/new.cab", "data/level.dat"}, {}, {}, staging).ExitCode,
      0);
  WriteFile(w.App + "/game.exe", "old game");
  fs::create_directories(w.App + "/data");
  WriteFile(w.App + "/data/level.dat", "level one");
  const std::string ini =
      "[files]\ncount=2\n[file1]\nurl=" + w.Srv + "/game.exe_\ntargetdir=" + w.App +
      "\ncompressed=1\nsha256=" + Sha256Sum(w.Srv + "/game.exe_") + "\n[file2]\nurl=" + w.Srv +
      "/new.cab\ntargetdir=" + w.App + "\nsha256=" + Sha256Sum(w.Srv + "/game.exe_") + "\n";
  w.Publish("update.ini", ini);
  w.Engine->URL = w.Srv + "/update.ini";
  w.Engine->ExtractCAB = true;
  const TLog log = w.Run();
  EXPECT_EQ(ReadFile(w.App + "/game.exe"), std::string(300, 'G') + "new game");
  EXPECT_TRUE(Has(log, "status 2 0 " + kMismatch + w.Srv + "/new.cab"));
  EXPECT_EQ(ReadFile(w.App + "/data/level.dat"), "level one");
  EXPECT_EQ(FilesIn(w.App), (std::vector<std::string>{"data", "game.exe"}));
}

// A file-mode entry whose target is its own source has nothing to copy, but is still checked:
// a wrong digest is reported and the file stays as it is.
TEST(UpdateRunChecksums, AFileThatIsItsOwnTargetIsStillChecked) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right digest" : "wrong digest");
    TRunWorld w;
    const std::string file = w.Publish("data.bin", "in place");
    const std::string digest = right ? Sha256Sum(file) : std::string(64, 'a');
    w.Publish("update.ini", "[files]\ncount=1\n[file1]\nurl=" + file + "\ntargetdir=" + w.Srv +
                                "\nsha256=" + digest + "\n");
    w.Engine->URL = w.Srv + "/update.ini";
    const TLog log = w.Run();
    EXPECT_EQ(Has(log, "status 2 0 " + kMismatch + file), !right);
    EXPECT_EQ(ReadFile(file), "in place");
    EXPECT_EQ(FilesIn(w.Srv), (std::vector<std::string>{"data.bin", "update.ini"}));
  }
}

}  // namespace
}  // namespace zen::test
