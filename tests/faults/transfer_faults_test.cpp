// Update runs against a server that misbehaves while it sends a file or the control file. In
// every row the installation holds an earlier good game.dat; a row that fails must leave it
// byte for byte as it was, with no temporary file beside it, and the run must end on its own
// (the transfer layer's no-data limit is 1 s here).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/faults/fault_server.h"
#include "tests/faults/fault_world.h"
#include "tests/servers/test_servers.h"

namespace zen::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOld = "earlier good version of game.dat\n";

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Replies sent byte for byte, by the start of the path.
const std::vector<std::pair<std::string, std::string>>& RawReplies() {
  static const std::vector<std::pair<std::string, std::string>> replies = {
      // a redirection to a local file
      {"/redirect-file/",
       "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\n"
       "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      // chunked, then a chunk size that is no number
      {"/bad-chunk/",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "10\r\n0123456789abcdef\r\nzz\r\nmore\r\n"},
      // a length beyond every integer type
      {"/huge-length/",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n"
       "Connection: close\r\n\r\n0123456789"},
      // two lengths that disagree
      {"/two-lengths/",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\n0123456789"},
      {"/garbage/", "this is not HTTP at all\r\n\r\n" + std::string(5000, '\0')},
      // one header line of 1 MiB
      {"/huge-header/", "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(1 << 20, 'a') +
                            "\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789"},
  };
  return replies;
}

// Routes of misbehaving responses; the last path segment is the file's name (game.dat).
bool MisbehavingRoute(TFaultServer::TReply& r, const std::string& path) {
  if (StartsWith(path, "/cut/")) {  // connection closed mid-body
    (void)(r.Head(200, "application/octet-stream", 100000) && r.Send(PatternBody(40000)));
    return true;
  }
  if (StartsWith(path, "/stall-body/")) {  // sends part of the body, then nothing
    if (r.Head(200, "application/octet-stream", 100000) && r.Send(PatternBody(10000)))
      (void)r.Pause(20000);
    return true;
  }
  if (StartsWith(path, "/stall-head/")) {  // reads the request and never answers
    (void)r.Pause(20000);
    return true;
  }
  if (StartsWith(path, "/html404/") || StartsWith(path, "/html500/")) {
    const int status = StartsWith(path, "/html404/") ? 404 : 500;
    const std::string page = "<!DOCTYPE html>\n<html><head><title>Error</title></head><body><h1>" +
                             std::to_string(status) +
                             "</h1><p>Something went wrong.</p></body></html>\n";
    (void)(r.Head(status, "text/html", static_cast<long long>(page.size())) && r.Send(page));
    return true;
  }
  if (StartsWith(path, "/loop/")) {  // redirects to itself for ever
    (void)r.Send("HTTP/1.1 302 Found\r\nLocation: " + path +
                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return true;
  }
  if (StartsWith(path, "/empty/")) {
    (void)r.Head(200, "application/octet-stream", 0);
    return true;
  }
  if (StartsWith(path, "/longer/")) {  // 5000 announced, far more sent
    (void)(r.Head(200, "application/octet-stream", 5000) && r.Send(PatternBody(105000)));
    return true;
  }
  if (StartsWith(path, "/endless-announced/")) {  // 5000 announced, sends until stopped
    if (!r.Head(200, "application/octet-stream", 5000)) return true;
    const std::string block = PatternBody(65536);
    while (r.Send(block)) {
    }
    return true;
  }
  if (StartsWith(path, "/endless/")) {  // no length, sends until the peer or the server stops
    if (!r.Head(200, "application/octet-stream", -1)) return true;
    const std::string block(65536, 'x');
    while (r.Send(block)) {
    }
    return true;
  }
  if (StartsWith(path, "/nolength/")) {  // no length, 3000 bytes, then closed: complete
    (void)(r.Head(200, "application/octet-stream", -1) && r.Send(PatternBody(3000)));
    return true;
  }
  for (const auto& [prefix, raw] : RawReplies()) {
    if (StartsWith(path, prefix)) {
      (void)r.Send(raw);
      return true;
    }
  }
  return false;
}

struct TBodyRow {
  const char* Name;
  const char* Route;
  // Empty: the file must not arrive and the earlier file stays. Otherwise the new contents.
  std::string Expected;
  const char* Report;      // a status text that the run must give
  bool KeepsPart = false;  // the data broke off: what arrived stays as the hidden part
};

void PrintTo(const TBodyRow& row, std::ostream* os) {
  *os << row.Name;
}

class BodyFaults : public ::testing::TestWithParam<TBodyRow> {};

TEST_P(BodyFaults, EarlierFileStaysWholeOrTheNewOneArrivesWhole) {
  const TBodyRow& row = GetParam();
  TFaultServer server(MisbehavingRoute);
  TFaultWorld world(server);
  const fs::path data = world.App / "data";
  fs::create_directories(data);
  WriteFile(data / "game.dat", kOld);
  const std::string url = server.Url(std::string(row.Route) + "game.dat");
  world.PublishControl(OneFileControl(url, data.string()));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(world.Run(), "");
  // Not a speed check: a stalled server must not hold the run for longer than the no-data
  // limit and a little work.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);

  EXPECT_TRUE(world.Reported(row.Report)) << row.Report;
  EXPECT_TRUE(world.Reported("Finished processing update control file"));
  EXPECT_TRUE(world.Reported("Closed Internet connection"));
  if (row.Expected.empty()) {
    EXPECT_TRUE(world.Reported("Cannot download update file " + url));
    EXPECT_EQ(ReadFile(data / "game.dat"), kOld);
  } else {
    EXPECT_FALSE(world.Reported("Cannot download update file"));
    EXPECT_EQ(ReadFile(data / "game.dat"), row.Expected);
  }
  EXPECT_EQ(DirNames(data), NamesAfterDownload("game.dat", row.KeepsPart));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BodyFaults,
    ::testing::Values(
        TBodyRow{"ClosedMidBody", "/cut/", "", "Download : ", true},
        TBodyRow{"StalledAfterPartOfTheBody", "/stall-body/", "", "Download : ", true},
        TBodyRow{"StalledBeforeTheHeaders", "/stall-head/", "", "File http://"},
        TBodyRow{"NotFoundWithHtmlPage", "/html404/", "", "Http status : 404"},
        TBodyRow{"ServerErrorWithHtmlPage", "/html500/", "", "Http status : 500"},
        TBodyRow{"RedirectionLoop", "/loop/", "", "File http://"},
        TBodyRow{"RedirectionToALocalFile", "/redirect-file/", "", "File http://"},
        TBodyRow{"BadChunkSize", "/bad-chunk/", "", "Download : ", true},
        // A length that cannot be read is an unrecoverable error of the response (RFC 9112
        // 6.3): a body cut to some length must not be taken for the whole file.
        TBodyRow{"LengthBeyondEveryInteger", "/huge-length/", "", "File http://"},
        TBodyRow{"TwoLengthsThatDisagree", "/two-lengths/", "", "File http://"},
        TBodyRow{"EmptyBody", "/empty/", "", "Download : "},
        TBodyRow{"GarbageInsteadOfHttp", "/garbage/", "", "File http://"},
        TBodyRow{"HeaderLineOfOneMebibyte", "/huge-header/", "", "File http://"},
        // With a length the body ends there: what follows is not part of the file.
        TBodyRow{"LongerThanAnnounced", "/longer/", PatternBody(5000), "Download : "},
        TBodyRow{"EndlessBeyondAnnounced", "/endless-announced/", PatternBody(5000), "Download : "},
        // Without a length the close of the connection is the end of the body.
        TBodyRow{"NoLengthClosedAtTheEnd", "/nolength/", PatternBody(3000), "Download : "}),
    [](const ::testing::TestParamInfo<TBodyRow>& row) { return std::string(row.param.Name); });

// An endless body without a length never ends the transfer by itself: the engine has no cancel
// of its own, so only its owner can stop it, by letting an error leave an event handler. The
// run must then close its connection and leave the earlier file alone; what arrived stays as
// the hidden part, for a later run to take up.
TEST(EndlessBody, StoppedByTheOwnerLeavesTheEarlierFileAndAPartForLater) {
  TFaultServer server(MisbehavingRoute);
  TFaultWorld world(server);
  const fs::path data = world.App / "data";
  fs::create_directories(data);
  WriteFile(data / "game.dat", kOld);
  world.PublishControl(OneFileControl(server.Url("/endless/game.dat"), data.string()));
  int32_t last = 0;
  world.Engine->OnFileProgress = [&](TNetUpdate&, const std::string& file, int32_t pos,
                                     int32_t size) {
    if (file.find("game.dat") == std::string::npos) return;  // the control file
    EXPECT_EQ(size, 0);
    last = pos;
    if (pos >= 8 * 1024 * 1024) throw std::runtime_error("stopped by the owner");
  };

  EXPECT_EQ(world.Run(), "exception: stopped by the owner");
  EXPECT_GE(last, 8 * 1024 * 1024);
  EXPECT_TRUE(world.Reported("Closed Internet connection"));
  EXPECT_EQ(ReadFile(data / "game.dat"), kOld);
  EXPECT_EQ(DirNames(data), NamesAfterDownload("game.dat", true));
}

// Faults of the control file itself. The server sends it whole unless the row cuts it.
struct TControlRow {
  const char* Name;
  std::string Control;   // "{URL}" stands for the address of the new game.dat
  bool CutByConnection;  // announce more than is sent
  const char* Outcome;   // a status text, or "exception" for an error that leaves the run
  bool NewFileArrives;
};

void PrintTo(const TControlRow& row, std::ostream* os) {
  *os << row.Name;
}

class ControlFaults : public ::testing::TestWithParam<TControlRow> {};

std::string ReplaceUrl(std::string text, const std::string& url) {
  for (auto at = text.find("{URL}"); at != std::string::npos; at = text.find("{URL}", at))
    text.replace(at, 5, url);
  return text;
}

TEST_P(ControlFaults, RunEndsCleanlyAndOnlyAWholeFileReplacesTheOldOne) {
  const TControlRow& row = GetParam();
  const std::string fresh = PatternBody(20000);
  std::string control;
  TFaultServer server([&](TFaultServer::TReply& r, const std::string& path) {
    if (path != "/cut-control/update.ini") return false;
    (void)(r.Head(200, "text/plain", static_cast<long long>(control.size()) + 1000) &&
           r.Send(control));
    return true;
  });
  server.Serve("/new/game.dat", fresh);
  server.Serve("/new/game.dat/", fresh);  // so that a url ending in "/" or "/.." is answered
  server.Serve("/new/", fresh);
  TFaultWorld world(server);
  const fs::path data = world.App / "data";
  fs::create_directories(data);
  WriteFile(data / "game.dat", kOld);
  control = ReplaceUrl(row.Control, server.Url("/new/game.dat"));
  for (auto at = control.find("{DATA}"); at != std::string::npos; at = control.find("{DATA}"))
    control.replace(at, 6, data.string());
  if (row.CutByConnection)
    world.Engine->URL = server.Url("/cut-control/update.ini");
  else
    world.PublishControl(control);

  const std::string error = world.Run();
  if (std::string(row.Outcome) == "exception") {
    EXPECT_NE(error, "");
  } else {
    EXPECT_EQ(error, "");
    EXPECT_TRUE(world.Reported(row.Outcome)) << row.Outcome;
  }
  EXPECT_TRUE(world.Reported("Closed Internet connection"));
  EXPECT_EQ(ReadFile(data / "game.dat"), row.NewFileArrives ? fresh : kOld);
  EXPECT_EQ(DirNames(data), std::vector<std::string>{"game.dat"});
  EXPECT_EQ(DirNames(world.App), std::vector<std::string>{"data"});
}

const std::string kEntry = "[files]\ncount=1\n[file1]\nurl={URL}\ntargetdir={DATA}\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ControlFaults,
    ::testing::Values(
        TControlRow{"Empty", "", false, "Update control file not found", false},
        TControlRow{"NulBytesOnly", std::string(65536, '\0'), false,
                    "Finished processing update control file", false},
        // A NUL ends the meaningful text of its line: the url is cut there.
        TControlRow{
            "NulInsideTheUrl",
            "[files]\ncount=1\n[file1]\ntargetdir={DATA}\nurl={URL}" + std::string(1, '\0') + "x\n",
            false, "Finished processing update control file", true},
        TControlRow{"TruncatedInTheUrl", kEntry.substr(0, kEntry.find("{URL}") + 5) + "_cut", false,
                    "Cannot download update file", false},
        TControlRow{"TruncatedInASectionName", "[files]\ncount=1\n[fil", false,
                    "Finished processing update control file", false},
        TControlRow{"CutByTheConnection", kEntry, true, "Update control file not found", false},
        // Three mebibytes of comments before the entry: read whole, the update happens.
        TControlRow{"ThreeMebibytesLong", std::string(3 << 20, ';') + "\n" + kEntry, false,
                    "Finished processing update control file", true},
        // Addresses that name no file, or the directory above the target: the file cannot be
        // created, an error of the platform that leaves the run; nothing is written anywhere.
        TControlRow{"UrlEndsInASlash", "[files]\ncount=1\n[file1]\nurl={URL}/\ntargetdir={DATA}\n",
                    false, "exception", false},
        TControlRow{"UrlEndsInDotDot",
                    "[files]\ncount=1\n[file1]\nurl={URL}/..\ntargetdir={DATA}\n", false,
                    "exception", false},
        // A count of three million digits is cut to its first 2047 and is still no number.
        TControlRow{"ThreeMebibyteCount", "[files]\ncount=" + std::string(3 << 20, '9') + "\n",
                    false, "exception", false}),
    [](const ::testing::TestParamInfo<TControlRow>& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace zen::test
