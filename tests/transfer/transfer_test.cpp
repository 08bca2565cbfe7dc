// The engine's transport: opening the connection (settings, dialling, FTP login), downloads by
// HTTP, FTP and file copy against real servers on 127.0.0.1, the proxy login, size limits,
// Internet error reports and SZDD expansion of downloaded files.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <deque>

#include "formats/error.h"
#include "formats/szdd.h"
#include "netupdate/connection.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/connectivity.h"
#include "platform/dirs.h"
#include "platform/posix/curl_internet.h"
#include "platform/posix/dirs.h"
#include "platform/posix/files.h"
#include "tests/servers/test_servers.h"
#include "tests/support/fakes.h"

namespace zen::test {
namespace {

using namespace std::chrono_literals;

// Everything observable, in order, in one log: status reports, dialling calls, boxes.
using TLog = std::vector<std::string>;

// Boxes go to the log with their type, buttons and help context, and are answered mrOk.
class TScriptedHost : public TFakeHost {
 public:
  explicit TScriptedHost(TLog& log) : log_(log) { HtmlResult = false; }
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override {
    log_.push_back("box " + std::to_string(type) + "/" + std::to_string(buttons) + "/" +
                   std::to_string(helpContext) + ": " + text);
    return mrOk;
  }

 private:
  TLog& log_;
};

// Answers IsConnected from a script (the last answer repeats); dials with DialResult and logs
// dialling and hanging up.
class TScriptedConnectivity : public TFakeConnectivity {
 public:
  explicit TScriptedConnectivity(TLog& log) { Log = &log; }
  bool IsConnected() override {
    if (!Answers.empty()) {
      lastAnswer_ = Answers.front();
      Answers.pop_front();
    }
    ++ConnectedCalls;
    return lastAnswer_;
  }

  std::deque<bool> Answers;

 private:
  bool lastAnswer_ = true;
};

struct TProgress {
  std::string File;
  int32_t Pos;
  int32_t Size;
};

TInternetOptions FastOptions() {
  TInternetOptions options;
  options.StallTimeout = 1500ms;
  return options;
}

// Compares file contents without printing them (they may be large and binary).
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto shown = [](const std::string& s) {
    return s.size() <= 64 ? "\"" + s + "\"" : std::string("(binary)");
  };
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << i
         << ": " << shown(actual) << " vs " << shown(expected);
}

std::string Status(const std::string& text, int code, int err) {
  return text + " (" + std::to_string(code) + "," + std::to_string(err) + ")";
}

std::vector<std::string> DirEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Transfer : public ::testing::Test {
 protected:
  Transfer() : host_(log_), connectivity_(log_), internet_(FastOptions()) {
    platform_.Host = &host_;
    platform_.Connectivity = &connectivity_;
    platform_.Internet = &internet_;
    platform_.Dirs = &dirs_;
    platform_.Files = &files_;
    engine_ = std::make_unique<TNetUpdate>(platform_);
    engine_->OnStatus = [this](TNetUpdate& sender, const std::string& text, int32_t code,
                               int32_t err) {
      EXPECT_EQ(&sender, engine_.get());
      log_.push_back(Status(text, code, err));
    };
    engine_->OnFileProgress = [this](TNetUpdate&, const std::string& file, int32_t pos,
                                     int32_t size) {
      progress_.push_back({file, pos, size});
    };
  }

  // The engine's form of a directory: with a trailing backslash.
  std::string Target() const { return target_.Path().string() + "\\"; }

  TLog log_;
  TScriptedHost host_;
  TScriptedConnectivity connectivity_;
  TCurlInternet internet_;
  TPosixSystemDirs dirs_;
  TPosixFileSystem files_;
  TPlatform platform_;
  std::unique_ptr<TNetUpdate> engine_;
  std::vector<TProgress> progress_;
  TTempDir target_;
};

// --- Opening and closing ---------------------------------------------------------------------

TEST_F(Transfer, DiallingTable) {
  struct TRow {
    const char* name;
    TNetUpdateConnect kind;
    std::deque<bool> connected;  // answers of IsConnected in order
    bool dialResult;
    TOpenOutcome outcome;
    TLog expected;  // the open and, unless ended, the close
  };
  const std::string checking = Status("Checking for Internet connection", 3, 0);
  const std::string found = Status("Found open Internet connection", 3, 0);
  const std::string closed = Status("Closed Internet connection", 3, 0);
  const std::string prompt = Status("Prompt to open new Internet connection", 3, 0);
  const std::string open = Status("Open Internet connection", 3, 0);
  const TRow rows[] = {
      {"connected, prompt-hangup: no dial, no hangup",
       nucConnectPromptHangup,
       {true},
       true,
       ooOpen,
       {checking, found, closed}},
      {"not connected, no-connect: ends quietly", nucNoConnect, {false}, true, ooEnded, {checking}},
      {"silent-hangup dials, hangs up before the close report",
       nucConnectSilentHangup,
       {false, false},
       true,
       ooOpen,
       {checking, open, "dial 2", found, "hangup", closed}},
      {"prompt-hangup dials with the prompt flag",
       nucConnectPromptHangup,
       {false, false},
       true,
       ooOpen,
       {checking, prompt, "dial 1", found, "hangup", closed}},
      {"prompt dials but a non-hangup kind stays up",
       nucConnectPrompt,
       {false, false},
       true,
       ooOpen,
       {checking, prompt, "dial 1", found, closed}},
      {"silent dials and stays up",
       nucConnectSilent,
       {false, false},
       true,
       ooOpen,
       {checking, open, "dial 2", found, closed}},
      {"prompt cancelled: last report is the prompt",
       nucConnectPrompt,
       {false, false},
       false,
       ooEnded,
       {checking, prompt, "dial 1"}},
      {"silent dial fails",
       nucConnectSilentHangup,
       {false, false},
       false,
       ooEnded,
       {checking, open, "dial 2"}},
      {"connection appeared before the decision: no dial",
       nucConnectSilentHangup,
       {false, true},
       true,
       ooOpen,
       {checking, found, closed}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.clear();
    connectivity_.Answers = row.connected;
    connectivity_.DialResult = row.dialResult;
    engine_->UpdateType = httpUpdate;
    engine_->URL = "http://127.0.0.1/control.ini";
    engine_->UpdateConnect = row.kind;
    TRunConnection conn;
    TOpenOutcome outcome = engine_->OpenInternetConnection(conn);
    EXPECT_EQ(outcome, row.outcome);
    if (outcome == ooOpen) {
      EXPECT_TRUE(conn.Access);
      engine_->CloseInternetConnection(conn, true);
      EXPECT_FALSE(conn.Access);
    }
    EXPECT_EQ(log_, row.expected);
  }
}

TEST_F(Transfer, SettingsAreTestedBeforeAnythingElse) {
  struct TRow {
    const char* name;
    TNetUpdateType type;
    const char* host;
    const char* url;
    TOpenOutcome outcome;
    TLog expected;
  };
  const TRow rows[] = {
      {"ftp without host",
       ftpUpdate,
       "",
       "x.ini",
       ooEnded,
       {Status("No FTP host for update specified", 9, 0)}},
      {"http without URL",
       httpUpdate,
       "",
       "",
       ooEnded,
       {Status("No URL for update specified", 9, 0)}},
      {"file copies open nothing", fileUpdate, "", "", ooOpen, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.clear();
    connectivity_.ConnectedCalls = 0;
    engine_->UpdateType = row.type;
    engine_->Host = row.host;
    engine_->URL = row.url;
    TRunConnection conn;
    EXPECT_EQ(engine_->OpenInternetConnection(conn), row.outcome);
    EXPECT_EQ(log_, row.expected);
    EXPECT_EQ(connectivity_.ConnectedCalls, 0);
    EXPECT_FALSE(conn.Access);
  }
}

TEST_F(Transfer, AccessThatCannotBeOpened) {
  engine_->UpdateType = httpUpdate;
  engine_->URL = "http://127.0.0.1/control.ini";
  engine_->Proxy = "not a proxy";
  {
    TRunConnection conn;
    EXPECT_EQ(engine_->OpenInternetConnection(conn), ooFailed);
    EXPECT_EQ(log_.back(), Status("Cannot open Internet connection", 1, 0));
  }
  log_.clear();
  engine_->OnStatus = nullptr;  // then nothing at all is shown
  TRunConnection conn;
  EXPECT_EQ(engine_->OpenInternetConnection(conn), ooFailed);
  EXPECT_TRUE(log_.empty());
}

class TransferFtp : public Transfer {
 protected:
  void SetUp() override {
    WriteFile(root_.Path() / "top.bin", PatternBody(9000));
    std::filesystem::create_directory(root_.Path() / "sub");
    WriteFile(root_.Path() / "sub" / "inner.txt", "inner\n");
    server_ = std::make_unique<TFtpTestServer>(
        TFtpTestServer::TOptions{.Root = root_.Path(), .Users = {{"bob", "secret"}}});
    engine_->UpdateType = ftpUpdate;
    engine_->Host = "127.0.0.1";
    engine_->Port = server_->Port();
  }

  TTempDir root_;
  std::unique_ptr<TFtpTestServer> server_;
};

TEST_F(TransferFtp, RefusedLoginReportsTheServersReply) {
  engine_->UserID = "bob";
  engine_->Password = "wrong";
  TRunConnection conn;
  EXPECT_EQ(engine_->OpenInternetConnection(conn), ooFailed);
  EXPECT_FALSE(conn.Access);
  EXPECT_FALSE(conn.Ftp);
  engine_->CloseInternetConnection(conn, false);
  const TLog expected = {
      Status("Checking for Internet connection", 3, 0),
      Status("Found open Internet connection", 3, 0),
      Status("Connect to 127.0.0.1", 3, 3),
      Status("530 Authentication failed.", 1, 530),
      Status("Cannot connect to FTP host", 1, 0),
      Status("Closed Internet connection", 3, 0),
  };
  EXPECT_EQ(log_, expected);

  // Without a status handler the server's reply is shown in an information box.
  log_.clear();
  engine_->OnStatus = nullptr;
  TRunConnection again;
  EXPECT_EQ(engine_->OpenInternetConnection(again), ooFailed);
  EXPECT_EQ(log_, TLog{"box 2/4/0: 530 Authentication failed."});
}

TEST_F(TransferFtp, UnreachableServerReportsTheErrorNumber) {
  engine_->Port = FreePort();
  TRunConnection conn;
  EXPECT_EQ(engine_->OpenInternetConnection(conn), ooFailed);
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[3], Status(internet_.ErrorText(ieCannotConnect), 1, 12029));
  EXPECT_EQ(log_[4], Status("Cannot connect to FTP host", 1, 0));
}

TEST_F(TransferFtp, DownloadsByLoginModeDirectoryAndPort) {
  struct TRow {
    const char* name;
    bool passive;
    const char* user;
    const char* password;
    int32_t portOffset;
    const char* directory;
    const char* url;
    const std::string* expected;  // nullptr: not available
  };
  const std::string top = PatternBody(9000);
  const std::string inner = "inner\n";
  const TRow rows[] = {
      {"anonymous passive", true, "", "", 0, "", "ftp://any/where/top.bin", &top},
      {"anonymous active", false, "", "", 0, "", "top.bin", &top},
      {"named login", true, "bob", "secret", 0, "", "top.bin", &top},
      {"user without password logs in anonymously", true, "nobody", "", 0, "", "top.bin", &top},
      {"port reduced to its low 16 bits", true, "", "", 65536, "", "top.bin", &top},
      {"relative directory", true, "", "", 0, "sub", "inner.txt", &inner},
      {"absolute directory", false, "", "", 0, "/sub", "dir/inner.txt", &inner},
      {"directory through a prefix", true, "", "", 0, "{UPD}", "inner.txt", &inner},
      {"refused directory: looked for where we are", true, "", "", 0, "missing", "top.bin", &top},
      {"missing file", true, "", "", 0, "", "nothere.bin", nullptr},
  };
  engine_->OnConvertPrefix = [](TNetUpdate&, std::string& path) {
    if (path == "{UPD}") path = "sub";
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.clear();
    progress_.clear();
    engine_->FTPPassive = row.passive;
    engine_->UserID = row.user;
    engine_->Password = row.password;
    engine_->Port = server_->Port() + row.portOffset;
    engine_->FTPDirectory = row.directory;
    TTempDir target;
    const std::string targetDir = target.Path().string() + "\\";
    TRunConnection conn;
    ASSERT_EQ(engine_->OpenInternetConnection(conn), ooOpen);
    log_.clear();
    bool fetched = engine_->DownloadFile(conn, row.url, targetDir, false);
    const std::string name = engine_->ExtractURLFileName(row.url);
    if (row.expected == nullptr) {
      EXPECT_FALSE(fetched);
      EXPECT_EQ(log_, (TLog{Status(std::string("Download : ") + row.url, 3, 0),
                            Status(std::string("File ") + row.url, 2, 1)}));
      EXPECT_TRUE(DirEntries(target.Path()).empty());
    } else {
      EXPECT_TRUE(fetched);
      EXPECT_EQ(log_, TLog{Status(std::string("Download : ") + row.url, 3, 0)});
      EXPECT_TRUE(SameBytes(ReadFile(target.Path() / name), *row.expected));
      ASSERT_FALSE(progress_.empty());
      EXPECT_EQ(progress_.back().Pos, static_cast<int32_t>(row.expected->size()));
      for (const auto& p : progress_) {
        EXPECT_EQ(p.Size, 0);  // FTP never announces a length
        // The file name is in the system's form.
        EXPECT_EQ(p.File, target.Path().string() + "/" + name);
      }
    }
    engine_->CloseInternetConnection(conn, true);
  }
}

TEST_F(TransferFtp, DirectoryIsSetBeforeEveryFile) {
  engine_->FTPDirectory = "/sub";
  TRunConnection conn;
  ASSERT_EQ(engine_->OpenInternetConnection(conn), ooOpen);
  EXPECT_TRUE(engine_->DownloadFile(conn, "inner.txt", Target(), false));
  EXPECT_TRUE(engine_->DownloadFile(conn, "inner.txt", Target(), false));
  engine_->FTPDirectory = "/";
  EXPECT_TRUE(engine_->DownloadFile(conn, "top.bin", Target(), false));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "top.bin"), PatternBody(9000)));
}

// A limit stops a longer file at once and leaves no trace of it; the connection serves the
// next file as before.
TEST_F(TransferFtp, SizeLimitStopsALongerFile) {
  TRunConnection conn;
  ASSERT_EQ(engine_->OpenInternetConnection(conn), ooOpen);
  TSizeLimit tight{8999};
  EXPECT_FALSE(engine_->DownloadFile(conn, "top.bin", Target(), false, &tight));
  EXPECT_TRUE(tight.Exceeded);
  EXPECT_TRUE(DirEntries(target_.Path()).empty());
  TSizeLimit exact{9000};
  ASSERT_TRUE(engine_->DownloadFile(conn, "top.bin", Target(), false, &exact));
  EXPECT_FALSE(exact.Exceeded);
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "top.bin"), PatternBody(9000)));
}

// --- HTTP ------------------------------------------------------------------------------------

class TransferHttp : public Transfer {
 protected:
  void SetUp() override {
    server_ = std::make_unique<THttpTestServer>(THttpTestServer::TOptions{.Root = root_.Path()});
    engine_->UpdateType = httpUpdate;
    engine_->URL = server_->Url("/control.ini");
    ASSERT_EQ(engine_->OpenInternetConnection(conn_), ooOpen);
    log_.clear();
  }

  TTempDir root_;
  std::unique_ptr<THttpTestServer> server_;
  TRunConnection conn_;
};

TEST_F(TransferHttp, ReadAndProgressSequence) {
  struct TRow {
    const char* name;
    std::string path;
    std::size_t bodySize;
    int32_t announced;
  };
  const TRow rows[] = {
      {"exactly two blocks", "/_/size/8192", 8192, 8192},
      {"a block and a bit", "/_/size/5000", 5000, 5000},
      {"large", "/_/size/300000", 300000, 300000},
      {"no announced length", "/_/nolength/5000", 5000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    progress_.clear();
    log_.clear();
    host_.ProcessCalls = 0;
    const std::string url = server_->Url(row.path);
    const std::string local = Target() + engine_->ExtractURLFileName(url);
    ASSERT_TRUE(engine_->DownloadFile(conn_, url, Target(), false));
    EXPECT_EQ(log_, TLog{Status("Download : " + url, 3, 0)});
    EXPECT_TRUE(SameBytes(ReadFile(NativePath(local)), PatternBody(row.bodySize)));

    // One event per read, the last (empty) read included; pos runs up to the size.
    ASSERT_GE(progress_.size(), 2u);
    int32_t previous = 0;
    for (const auto& p : progress_) {
      EXPECT_EQ(p.File, target_.Path().string() + "/" + engine_->ExtractURLFileName(url));
      EXPECT_EQ(p.Size, row.announced);
      EXPECT_GE(p.Pos, previous);
      EXPECT_LE(p.Pos - previous, 4096);
      previous = p.Pos;
    }
    EXPECT_EQ(progress_.back().Pos, static_cast<int32_t>(row.bodySize));
    EXPECT_EQ(progress_[progress_.size() - 2].Pos, static_cast<int32_t>(row.bodySize));
    // Messages are processed before every read.
    EXPECT_GE(host_.ProcessCalls, static_cast<int>(progress_.size()));
  }
}

TEST_F(TransferHttp, ExactBlockSequenceForTwoBlocks) {
  ASSERT_TRUE(engine_->DownloadFile(conn_, server_->Url("/_/size/8192"), Target(), false));
  std::vector<int32_t> positions;
  for (const auto& p : progress_) positions.push_back(p.Pos);
  EXPECT_EQ(positions, (std::vector<int32_t>{4096, 8192, 8192}));
  progress_.clear();
  ASSERT_TRUE(engine_->DownloadFile(conn_, server_->Url("/_/slow/5000/1000/20"), Target(), false));
  positions.clear();
  for (const auto& p : progress_) positions.push_back(p.Pos);
  // A server that dribbles still gives full blocks: a short read only at the end.
  EXPECT_EQ(positions, (std::vector<int32_t>{4096, 5000, 5000}));
}

TEST_F(TransferHttp, FailuresLeaveTheEarlierFileAlone) {
  struct TRow {
    const char* name;
    std::string path;
    TLog reports;                    // after "Download : "
    std::vector<int32_t> positions;  // of the progress events
  };
  const std::string closedPort = std::to_string(FreePort());
  const TRow rows[] = {
      {"404", "/_/status/404", {Status("Http status : 404", 6, 404)}, {}},
      {"500", "/_/status/500", {Status("Http status : 500", 6, 500)}, {}},
      {"redirection loop", "/_/redirect-loop", {"File"}, {}},
      {"refused connection", "http://127.0.0.1:" + closedPort + "/old.bin", {"File"}, {}},
      {"server never answers", "/_/hang/20", {"File"}, {}},
      {"empty body", "/_/size/0", {}, {0}},
      {"body cut short", "/_/cut/20000/9000", {}, {4096, 8192, 9000}},
      {"server stalls", "/_/stall/5000/20", {}, {4096, 5000}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string url = row.path.rfind("http", 0) == 0 ? row.path : server_->Url(row.path);
    TTempDir target;
    const std::string name = engine_->ExtractURLFileName(url);
    WriteFile(target.Path() / name, "earlier");
    log_.clear();
    progress_.clear();
    host_.ProcessCalls = 0;
    EXPECT_FALSE(engine_->DownloadFile(conn_, url, target.Path().string() + "\\", false));
    TLog expected = {Status("Download : " + url, 3, 0)};
    for (const auto& r : row.reports)
      expected.push_back(r == "File" ? Status("File " + url, 2, 1) : r);
    EXPECT_EQ(log_, expected);
    std::vector<int32_t> positions;
    for (const auto& p : progress_) positions.push_back(p.Pos);
    EXPECT_EQ(positions, row.positions);
    EXPECT_GE(host_.ProcessCalls, static_cast<int>(row.positions.size()));
    EXPECT_TRUE(SameBytes(ReadFile(target.Path() / name), "earlier"));
    EXPECT_EQ(DirEntries(target.Path()), std::vector<std::string>{name});  // no partial file
  }
}

TEST_F(TransferHttp, StalledTransferKeepsProcessingMessagesWhileItWaits) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(engine_->DownloadFile(conn_, server_->Url("/_/stall/100/20"), Target(), false));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
  // Two reads, then 1.5 s of silence at 50 ms wake-ups.
  EXPECT_GE(host_.ProcessCalls, 12);
}

TEST_F(TransferHttp, SuccessReplacesTheEarlierFileUnderTheAddressesLastName) {
  std::filesystem::create_directories(root_.Path() / "dir");
  WriteFile(root_.Path() / "dir" / "file.zip", "new contents");
  WriteFile(target_.Path() / "file.zip", "earlier");
  std::filesystem::permissions(target_.Path() / "file.zip", std::filesystem::perms(0750));
  const std::string url = server_->Url("/dir/file.zip");
  ASSERT_TRUE(engine_->DownloadFile(conn_, url, Target(), false));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "file.zip"), "new contents"));
  EXPECT_EQ(std::filesystem::status(target_.Path() / "file.zip").permissions(),
            std::filesystem::perms(0750));  // the replaced file's permission bits stay
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"file.zip"});
  std::string requests = server_->Requests();
  EXPECT_NE(requests.find("GET /dir/file.zip HTTP/1.1\n"), std::string::npos);
  EXPECT_NE(requests.find("User-Agent: NetUpdate\n"), std::string::npos);
  EXPECT_NE(requests.find("Cache-Control: no-cache\n"), std::string::npos);
}

TEST_F(TransferHttp, RedirectionsAreFollowed) {
  const std::string url = server_->Url("/_/redirect/3?to=/_/size/6000");
  ASSERT_TRUE(engine_->DownloadFile(conn_, url, Target(), false));
  EXPECT_TRUE(SameBytes(ReadFile(NativePath(Target() + engine_->ExtractURLFileName(url))),
                        PatternBody(6000)));
}

TEST_F(TransferHttp, LocalFileThatCannotBeCreatedThrows) {
  struct TRow {
    const char* name;
    std::string url;
    std::string targetDir;
  };
  const TRow rows[] = {
      {"missing target directory", server_->Url("/_/size/100"),
       target_.Path().string() + "\\missing\\"},
      {"address without a file name", server_->Url("/_/size/100/"), Target()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      (void)engine_->DownloadFile(conn_, row.url, row.targetDir, false);
      ADD_FAILURE() << "no exception";
    } catch (const EPlatformError& e) {
      EXPECT_EQ(e.Category(), ecInOut);
      EXPECT_NE(std::string(e.what()).find("Cannot create the file"), std::string::npos);
    }
  }
  EXPECT_TRUE(DirEntries(target_.Path()).empty());
  // The session is still usable: the request was closed.
  EXPECT_TRUE(engine_->DownloadFile(conn_, server_->Url("/_/size/10"), Target(), false));
}

TEST_F(TransferHttp, WriteFailureMidTransferThrowsAndKeepsTheEarlierFile) {
  WriteFile(target_.Path() / "300000", "earlier");
  // A file size limit makes the kernel refuse writes past 100 KiB (EFBIG).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    (void)engine_->DownloadFile(conn_, server_->Url("/_/size/300000"), Target(), false);
  } catch (const EPlatformError& e) {
    threw = true;
    EXPECT_EQ(e.Category(), ecInOut);
    EXPECT_NE(std::string(e.what()).find("Cannot write the file"), std::string::npos) << e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "300000"), "earlier"));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"300000"});
  // The request was closed: the session goes on.
  EXPECT_TRUE(engine_->DownloadFile(conn_, server_->Url("/_/size/300000"), Target(), false));
}

// A file longer than the limit is stopped at its first byte beyond it (at once when the length
// is announced) and an earlier file of that name stays; a file of exactly the limit arrives.
TEST_F(TransferHttp, SizeLimitStopsALongerFileAndKeepsTheEarlierOne) {
  struct TRow {
    const char* path;
    uint64_t limit;
    bool fits;
  };
  const TRow rows[] = {
      {"/_/size/5000", 5000, true},        {"/_/size/5001", 5000, false},
      {"/_/nolength/5000", 5000, true},    {"/_/nolength/5001", 5000, false},
      {"/_/size/8192", 8192, true},        {"/_/nolength/8193", 8192, false},
      {"/_/nolength/300000", 8192, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    log_.clear();
    progress_.clear();
    const std::string url = server_->Url(row.path);
    const std::string name = engine_->ExtractURLFileName(url);
    WriteFile(target_.Path() / name, "earlier");
    TSizeLimit limit{row.limit};
    EXPECT_EQ(engine_->DownloadFile(conn_, url, Target(), false, &limit), row.fits);
    EXPECT_EQ(limit.Exceeded, !row.fits);
    EXPECT_EQ(log_, TLog{Status("Download : " + url, 3, 0)});
    const std::string size = std::string(row.path).substr(std::string(row.path).rfind('/') + 1);
    EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / name),
                          row.fits ? PatternBody(std::stoul(size)) : "earlier"));
    for (const auto& p : progress_) EXPECT_LE(p.Pos, static_cast<int32_t>(row.limit));
    EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{name});
    std::filesystem::remove(target_.Path() / name);
  }
  // The session goes on after a stopped transfer.
  EXPECT_TRUE(engine_->DownloadFile(conn_, server_->Url("/_/size/10"), Target(), false));
}

// The proxy login goes to a proxy that demands one (tinyproxy with BasicAuth, which does not
// forward it); the server's request log shows that neither the login nor any Authorization
// reached it, whatever the scheme of the address.
TEST_F(TransferHttp, ProxyLoginGoesToTheProxyNeverToTheServer) {
  TProxyTestServer proxy({.User = "agent", .Password = "s3cret"});
  engine_->Proxy = proxy.Address();
  const std::string url = server_->Url("/_/size/10");
  {
    TRunConnection conn;
    ASSERT_EQ(engine_->OpenInternetConnection(conn), ooOpen);
    log_.clear();
    EXPECT_FALSE(engine_->DownloadFile(conn, url, Target(), false));
    EXPECT_EQ(log_, (TLog{Status("Download : " + url, 3, 0), Status("Http status : 407", 6, 407)}));
  }
  engine_->ProxyUserID = "agent";
  engine_->ProxyPassword = "s3cret";
  TRunConnection conn;
  ASSERT_EQ(engine_->OpenInternetConnection(conn), ooOpen);
  ASSERT_TRUE(engine_->DownloadFile(conn, url, Target(), false));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "10"), PatternBody(10)));
  EXPECT_NE(proxy.Log().find("/_/size/10"), std::string::npos) << proxy.Log();

  const std::string requests = server_->Requests();
  EXPECT_NE(requests.find("GET /_/size/10 "), std::string::npos) << requests;
  for (const char* secret : {"Authorization", "s3cret", "YWdlbnQ6czNjcmV0"}) {
    EXPECT_EQ(requests.find(secret), std::string::npos) << secret << "\n" << requests;
  }
  for (const auto& line : log_) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  for (const auto& p : progress_) EXPECT_EQ(p.File.find("s3cret"), std::string::npos);
}

TEST_F(TransferHttp, CompressedDownloadIsExpanded) {
  WriteFile(root_.Path() / "upd.ex_", SzddCompress("the updater\n", 'e'));
  ASSERT_TRUE(engine_->DownloadFile(conn_, server_->Url("/upd.ex_"), Target(), true));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"upd.exe"});
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "upd.exe"), "the updater\n"));
}

// --- File copies and expansion ---------------------------------------------------------------

class TransferFile : public Transfer {
 protected:
  void SetUp() override {
    engine_->UpdateType = fileUpdate;
    ASSERT_EQ(engine_->OpenInternetConnection(conn_), ooOpen);
  }

  // A real SZDD file made by mscompress: name + "_", header character 0.
  std::filesystem::path Compress(const std::string& name, const std::string& contents) {
    WriteFile(source_.Path() / name, contents);
    auto result = RunProgram({"mscompress", (source_.Path() / name).string()});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    std::filesystem::remove(source_.Path() / name);
    return source_.Path() / (name + "_");
  }

  TTempDir source_;
  TRunConnection conn_;
};

TEST_F(TransferFile, CopiesReplaceAndFailWithoutHarm) {
  WriteFile(source_.Path() / "data.bin", PatternBody(70000));
  WriteFile(target_.Path() / "data.bin", "earlier");
  // The engine's form of the source path, with backslashes.
  const std::string src = source_.Path().string() + "\\data.bin";
  EXPECT_TRUE(engine_->DownloadFile(conn_, src, Target(), false));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "data.bin"), PatternBody(70000)));
  EXPECT_EQ(log_, TLog{Status("Download : " + src, 3, 0)});
  EXPECT_TRUE(progress_.empty());

  WriteFile(target_.Path() / "gone.bin", "earlier");
  EXPECT_FALSE(engine_->DownloadFile(conn_, source_ / "gone.bin", Target(), false));
  EXPECT_FALSE(engine_->DownloadFile(conn_, src, target_ / "nodir/", false));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "gone.bin"), "earlier"));
  EXPECT_EQ(DirEntries(target_.Path()), (std::vector<std::string>{"data.bin", "gone.bin"}));

  WriteFile(source_.Path() / "empty.txt", "");
  EXPECT_TRUE(engine_->DownloadFile(conn_, source_ / "empty.txt", Target(), false));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "empty.txt"), ""));
}

TEST_F(TransferFile, SizeLimitIsCheckedBeforeAndDuringTheCopy) {
  WriteFile(source_.Path() / "data.bin", PatternBody(70000));
  WriteFile(target_.Path() / "data.bin", "earlier");
  TSizeLimit tight{69999};
  EXPECT_FALSE(engine_->DownloadFile(conn_, source_ / "data.bin", Target(), false, &tight));
  EXPECT_TRUE(tight.Exceeded);
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "data.bin"), "earlier"));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"data.bin"});
  TSizeLimit exact{70000};
  EXPECT_TRUE(engine_->DownloadFile(conn_, source_ / "data.bin", Target(), false, &exact));
  EXPECT_FALSE(exact.Exceeded);
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "data.bin"), PatternBody(70000)));
  TSizeLimit missing{10};
  EXPECT_FALSE(engine_->DownloadFile(conn_, source_ / "gone.bin", Target(), false, &missing));
  EXPECT_FALSE(missing.Exceeded) << "a missing file is not a long one";
  // A source without a size of its own is stopped while it is copied.
  TSizeLimit endless{100000};
  EXPECT_FALSE(engine_->DownloadFile(conn_, "/dev/zero", Target(), false, &endless));
  EXPECT_TRUE(endless.Exceeded);
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"data.bin"});
}

TEST_F(TransferFile, CompressedCopiesAreExpandedOrKept) {
  const std::string text = "line one\nline two\nline two\nline two\n";
  struct TRow {
    const char* name;
    std::function<std::filesystem::path()> make;
    std::vector<std::string> expectedFiles;
    std::string expectedName;
    std::string expectedContents;
  };
  const TRow rows[] = {
      {"mscompress output: the appended underscore goes",
       [&] { return Compress("readme.txt", text); },
       {"readme.txt"},
       "readme.txt",
       text},
      {"a name without underscore expands in place",
       [&] {
         auto path = Compress("data.bin", text);
         std::filesystem::rename(path, source_.Path() / "data.bin");
         return source_.Path() / "data.bin";
       },
       {"data.bin"},
       "data.bin",
       text},
      {"recorded last character names the expansion",
       [&] {
         auto path = Compress("upd.exe", text);
         std::string data = ReadFile(path);
         data[9] = 'e';  // the header's character for the trailing '_'
         WriteFile(source_.Path() / "upd.ex_", data);
         return source_.Path() / "upd.ex_";
       },
       {"upd.exe"},
       "upd.exe",
       text},
      {"not SZDD: kept as it is",
       [&] {
         WriteFile(source_.Path() / "plain.ex_", "plain text, not compressed");
         return source_.Path() / "plain.ex_";
       },
       {"plain.ex_"},
       "plain.ex_",
       "plain text, not compressed"},
      {"truncated SZDD: the compressed file stays",
       [&] {
         std::string data = SzddCompress(PatternBody(5000), 'e');
         WriteFile(source_.Path() / "cut.ex_", data.substr(0, data.size() / 2));
         return source_.Path() / "cut.ex_";
       },
       {"cut.ex_"},
       "",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir target;
    auto source = row.make();
    ASSERT_TRUE(engine_->DownloadFile(conn_, source.string(), target.Path().string() + "/", true));
    EXPECT_EQ(DirEntries(target.Path()), row.expectedFiles);
    if (!row.expectedName.empty()) {
      EXPECT_TRUE(SameBytes(ReadFile(target.Path() / row.expectedName), row.expectedContents));
    } else {
      EXPECT_TRUE(SameBytes(ReadFile(target.Path() / row.expectedFiles[0]), ReadFile(source)));
    }
  }
}

}  // namespace
}  // namespace zen::test
