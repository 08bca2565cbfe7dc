// The engine's transport, driven through DoUpdate against real servers on 127.0.0.1: opening
// the connection (settings, dialling, FTP login), downloads by HTTP, FTP and file copy of the
// control file and of the files it lists, the proxy login, the control file's size limit,
// Internet error reports and SZDD expansion of downloaded files.
//
// Every case publishes a small control file that lists the files of the case; the run fetches
// it, then each file. A file's own reports run from "Download : <address>" up to the next
// file or the end of the run, and its progress events are those raised while it was the one
// being fetched.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <functional>
#include <map>

#include "formats/error.h"
#include "formats/szdd.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/connectivity.h"
#include "platform/dirs.h"
#include "platform/ini.h"
#include "platform/posix/curl_internet.h"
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
  std::string During;  // the last line of the log when the event came
};

// One [fileN] entry of a control file.
struct TEntry {
  std::string Url;
  std::string TargetDir;
  bool Compressed = false;
  std::string Sha256;  // empty: none
};

std::string ControlFile(const std::vector<TEntry>& entries) {
  std::string text = "[files]\ncount=" + std::to_string(entries.size()) + "\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    text += "[file" + std::to_string(i + 1) + "]\nurl=" + entries[i].Url +
            "\ntargetdir=" + entries[i].TargetDir + "\n";
    if (entries[i].Compressed) text += "compressed=1\n";
    if (!entries[i].Sha256.empty()) text += "sha256=" + entries[i].Sha256 + "\n";
  }
  return text;
}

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

std::string Downloading(const std::string& url) {
  return Status("Download : " + url, 3, 0);
}

std::string NotDownloaded(const std::string& url) {
  return Status("Cannot download update file " + url, 2, 0);
}

std::vector<std::string> DirEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<int32_t> Positions(const std::vector<TProgress>& events) {
  std::vector<int32_t> positions;
  for (const auto& p : events) positions.push_back(p.Pos);
  return positions;
}

class Transfer : public ::testing::Test {
 protected:
  Transfer() : host_(log_), connectivity_(log_), internet_(FastOptions()) {
    dirs_.Temp = tmp_.Path().string();
    platform_.Host = &host_;
    platform_.Connectivity = &connectivity_;
    platform_.Internet = &internet_;
    platform_.Dirs = &dirs_;
    platform_.Files = &files_;
    platform_.RetryDelay = 20ms;
    engine_ = std::make_unique<TNetUpdate>(platform_);
    engine_->UpdateUpdate = nuuSilent;
    engine_->OnStatus = [this](TNetUpdate& sender, const std::string& text, int32_t code,
                               int32_t err) {
      EXPECT_EQ(&sender, engine_.get());
      log_.push_back(Status(text, code, err));
      processCallsAt_[log_.back()] = host_.ProcessCalls;
      if (AtReport) AtReport(log_.back());
    };
    engine_->OnFileProgress = [this](TNetUpdate&, const std::string& file, int32_t pos,
                                     int32_t size) {
      progress_.push_back({file, pos, size, log_.empty() ? "" : log_.back()});
    };
  }

  // Runs DoUpdate and returns the log of this run; progress_ then holds its progress events.
  TLog Run() {
    progress_.clear();
    const std::size_t from = log_.size();
    engine_->DoUpdate();
    return TLog(log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end());
  }

  // The reports of one file of a run: from its "Download : " report up to the next file or the
  // end of the run.
  static TLog FileReports(const TLog& log, const std::string& url) {
    auto from = std::find(log.begin(), log.end(), Downloading(url));
    if (from == log.end()) return {};
    auto to = std::find_if(from + 1, log.end(), [](const std::string& line) {
      return line.rfind("Download update for ", 0) == 0 ||
             line == Status("Finished processing update control file", 3, 0) ||
             line == Status("Closed Internet connection", 3, 0);
    });
    return TLog(from, to);
  }

  // The progress events raised while url was being fetched.
  std::vector<TProgress> ProgressOf(const std::string& url) const {
    std::vector<TProgress> events;
    for (const auto& p : progress_)
      if (p.During == Downloading(url)) events.push_back(p);
    return events;
  }

  // Calls of ProcessMessages since the report was made.
  int ProcessCallsSince(const std::string& report) {
    return host_.ProcessCalls - processCallsAt_[report];
  }

  // Where a run writes its local copy of the control file.
  std::filesystem::path LocalControlCopy() const {
    return tmp_.Path() / engine_->ExtractURLFileName(engine_->URL);
  }

  // A control file of `size` bytes at the engine's URL, with `body` its expected contents (an
  // empty body: not published). Within the INI reader's limit it is taken whole; beyond it the
  // run ends as for a missing one, nothing beyond the limit is taken and an earlier file of its
  // name in the temporary directory stays.
  void ExpectControlFileLimit(const std::string& name, const std::string& body, bool fits) {
    SCOPED_TRACE(name);
    log_.clear();
    const std::filesystem::path local = LocalControlCopy();
    WriteFile(local, "earlier");
    bool arrivedWhole = false;
    AtReport = [&](const std::string& line) {
      if (line == Status("Update control file found", 3, 0))
        arrivedWhole = SameBytes(ReadFile(local), body);
    };
    const TLog log = Run();
    AtReport = nullptr;
    const TLog reports = FileReports(log, engine_->URL);
    ASSERT_FALSE(reports.empty()) << ::testing::PrintToString(log);
    if (fits) {
      EXPECT_EQ(reports.at(1), Status("Update control file found", 3, 0));
      EXPECT_TRUE(arrivedWhole);
      EXPECT_TRUE(DirEntries(tmp_.Path()).empty()) << "the run's copy goes at its end";
    } else {
      EXPECT_EQ(reports.back(), Status("Update control file too large", 2, 0));
      EXPECT_TRUE(SameBytes(ReadFile(local), "earlier"));
      EXPECT_EQ(DirEntries(tmp_.Path()), std::vector<std::string>{local.filename().string()});
    }
    for (const auto& p : progress_) EXPECT_LE(p.Pos, static_cast<int32_t>(kIniMaxFileSize));
    std::filesystem::remove(local);
  }

  std::function<void(const std::string&)> AtReport;  // called with every report as it comes

  TLog log_;
  TScriptedHost host_;
  TScriptedConnectivity connectivity_;
  TCurlInternet internet_;
  TTempDir tmp_;
  TFakeDirs dirs_;
  TPosixFileSystem files_;
  TPlatform platform_;
  std::unique_ptr<TNetUpdate> engine_;
  std::vector<TProgress> progress_;
  std::map<std::string, int> processCallsAt_;
  TTempDir target_;
};

// --- Opening and closing ---------------------------------------------------------------------

// A control file with nothing to do: the run between opening and closing.
TEST_F(Transfer, DiallingTable) {
  TTempDir root;
  WriteFile(root.Path() / "control.ini", "; nothing to do\n");
  THttpTestServer server({root.Path()});
  struct TRow {
    const char* name;
    TNetUpdateConnect kind;
    std::deque<bool> connected;  // answers of IsConnected in order
    bool dialResult;
    TLog expected;  // "run" stands for the reports of the run itself
  };
  const std::string checking = Status("Checking for Internet connection", 3, 0);
  const std::string found = Status("Found open Internet connection", 3, 0);
  const std::string closed = Status("Closed Internet connection", 3, 0);
  const std::string prompt = Status("Prompt to open new Internet connection", 3, 0);
  const std::string open = Status("Open Internet connection", 3, 0);
  const std::string url = server.Url("/control.ini");
  const TLog run = {Downloading(url), Status("Update control file found", 3, 0),
                    Status("New version found : ", 5, 0),
                    Status("Finished processing update control file", 3, 0)};
  const TRow rows[] = {
      {"connected, prompt-hangup: no dial, no hangup",
       nucConnectPromptHangup,
       {true},
       true,
       {checking, found, "run", closed}},
      {"not connected, no-connect: ends quietly", nucNoConnect, {false}, true, {checking}},
      {"silent-hangup dials, hangs up before the close report",
       nucConnectSilentHangup,
       {false, false},
       true,
       {checking, open, "dial 2", found, "run", "hangup", closed}},
      {"prompt-hangup dials with the prompt flag",
       nucConnectPromptHangup,
       {false, false},
       true,
       {checking, prompt, "dial 1", found, "run", "hangup", closed}},
      {"prompt dials but a non-hangup kind stays up",
       nucConnectPrompt,
       {false, false},
       true,
       {checking, prompt, "dial 1", found, "run", closed}},
      {"silent dials and stays up",
       nucConnectSilent,
       {false, false},
       true,
       {checking, open, "dial 2", found, "run", closed}},
      {"prompt cancelled: last report is the prompt",
       nucConnectPrompt,
       {false, false},
       false,
       {checking, prompt, "dial 1"}},
      {"silent dial fails",
       nucConnectSilentHangup,
       {false, false},
       false,
       {checking, open, "dial 2"}},
      {"connection appeared before the decision: no dial",
       nucConnectSilentHangup,
       {false, true},
       true,
       {checking, found, "run", closed}},
  };
  engine_->UpdateType = httpUpdate;
  engine_->URL = url;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    connectivity_.Answers = row.connected;
    connectivity_.DialResult = row.dialResult;
    engine_->UpdateConnect = row.kind;
    TLog expected;
    for (const auto& line : row.expected) {
      if (line == "run") {
        expected.insert(expected.end(), run.begin(), run.end());
      } else {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(Run(), expected);
  }
}

// A file-mode run opens nothing: a session would fail on the proxy setting and say so.
TEST_F(Transfer, SettingsAreTestedBeforeAnythingElse) {
  WriteFile(target_.Path() / "control.ini", "; nothing to do\n");
  const std::string control = target_.Path().string() + "/control.ini";
  struct TRow {
    const char* name;
    TNetUpdateType type;
    const char* host;
    std::string url;
    TLog expected;
  };
  const TRow rows[] = {
      {"ftp without host",
       ftpUpdate,
       "",
       "x.ini",
       {Status("No FTP host for update specified", 9, 0)}},
      {"http without URL", httpUpdate, "", "", {Status("No URL for update specified", 9, 0)}},
      {"file copies open nothing",
       fileUpdate,
       "",
       control,
       {Downloading(control), Status("Update control file found", 3, 0),
        Status("New version found : ", 5, 0),
        Status("Finished processing update control file", 3, 0)}},
  };
  engine_->Proxy = "not a proxy";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    connectivity_.ConnectedCalls = 0;
    engine_->UpdateType = row.type;
    engine_->Host = row.host;
    engine_->URL = row.url;
    EXPECT_EQ(Run(), row.expected);
    EXPECT_EQ(connectivity_.ConnectedCalls, 0);
  }
}

TEST_F(Transfer, AccessThatCannotBeOpened) {
  engine_->UpdateType = httpUpdate;
  engine_->URL = "http://127.0.0.1:" + std::to_string(FreePort()) + "/control.ini";
  engine_->Proxy = "not a proxy";
  EXPECT_EQ(Run(), (TLog{Status("Checking for Internet connection", 3, 0),
                         Status("Found open Internet connection", 3, 0),
                         Status("Cannot open Internet connection", 1, 0),
                         Status("Closed Internet connection", 3, 0)}));
  engine_->OnStatus = nullptr;  // then nothing at all is shown
  EXPECT_TRUE(Run().empty());
}

// --- FTP -------------------------------------------------------------------------------------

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
    engine_->URL = "update.ini";
  }

  // The control file, at the top and in sub/, where a run with that FTP directory finds it.
  void Publish(const std::vector<TEntry>& entries) {
    WriteFile(root_.Path() / "update.ini", ControlFile(entries));
    WriteFile(root_.Path() / "sub" / "update.ini", ControlFile(entries));
  }

  TTempDir root_;
  std::unique_ptr<TFtpTestServer> server_;
};

TEST_F(TransferFtp, RefusedLoginReportsTheServersReply) {
  engine_->UserID = "bob";
  engine_->Password = "wrong";
  const TLog expected = {
      Status("Checking for Internet connection", 3, 0),
      Status("Found open Internet connection", 3, 0),
      Status("Connect to 127.0.0.1", 3, 3),
      Status("530 Authentication failed.", 1, 530),
      Status("Cannot connect to FTP host", 1, 0),
      Status("Closed Internet connection", 3, 0),
  };
  EXPECT_EQ(Run(), expected);

  // Without a status handler the server's reply is shown in an information box.
  engine_->OnStatus = nullptr;
  EXPECT_EQ(Run(), TLog{"box 2/4/0: 530 Authentication failed."});
}

TEST_F(TransferFtp, UnreachableServerReportsTheErrorNumber) {
  engine_->Port = FreePort();
  const TLog log = Run();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[3], Status(internet_.ErrorText(ieCannotConnect), 1, 12029));
  EXPECT_EQ(log[4], Status("Cannot connect to FTP host", 1, 0));
  EXPECT_EQ(log[5], Status("Closed Internet connection", 3, 0));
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
    engine_->FTPPassive = row.passive;
    engine_->UserID = row.user;
    engine_->Password = row.password;
    engine_->Port = server_->Port() + row.portOffset;
    engine_->FTPDirectory = row.directory;
    TTempDir target;
    Publish({{row.url, target.Path().string()}});
    const TLog reports = FileReports(Run(), row.url);
    const std::string name = engine_->ExtractURLFileName(row.url);
    if (row.expected == nullptr) {
      EXPECT_EQ(reports, (TLog{Downloading(row.url), Status(std::string("File ") + row.url, 2, 1),
                               NotDownloaded(row.url)}));
      EXPECT_TRUE(DirEntries(target.Path()).empty());
    } else {
      EXPECT_EQ(reports, TLog{Downloading(row.url)});
      EXPECT_TRUE(SameBytes(ReadFile(target.Path() / name), *row.expected));
      const std::vector<TProgress> progress = ProgressOf(row.url);
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back().Pos, static_cast<int32_t>(row.expected->size()));
      for (const auto& p : progress) {
        EXPECT_EQ(p.Size, 0);  // FTP never announces a length
        // The file name is in the system's form.
        EXPECT_EQ(p.File, target.Path().string() + "/" + name);
      }
    }
  }
}

// The directory is converted and set before every transfer, the control file's included: here
// the control file is at the top, then two files come from /sub and one from the top again.
TEST_F(TransferFtp, DirectoryIsSetBeforeEveryFile) {
  TTempDir second;
  WriteFile(root_.Path() / "update.ini", ControlFile({{"inner.txt", target_.Path().string()},
                                                      {"inner.txt", second.Path().string()},
                                                      {"top.bin", target_.Path().string()}}));
  std::deque<std::string> directories = {"/", "/sub", "/sub", "/"};
  int conversions = 0;
  engine_->FTPDirectory = "{UPD}";
  engine_->OnConvertPrefix = [&](TNetUpdate&, std::string& path) {
    if (path != "{UPD}") return;
    ++conversions;
    ASSERT_FALSE(directories.empty());
    path = directories.front();
    directories.pop_front();
  };
  (void)Run();
  EXPECT_EQ(conversions, 4);
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "inner.txt"), "inner\n"));
  EXPECT_TRUE(SameBytes(ReadFile(second.Path() / "inner.txt"), "inner\n"));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "top.bin"), PatternBody(9000)));
}

// A control file longer than the INI reader's limit is stopped at once and leaves no trace of
// it; one of exactly the limit arrives.
TEST_F(TransferFtp, SizeLimitStopsALongerControlFile) {
  engine_->URL = "big.ini";
  for (const std::size_t size : {kIniMaxFileSize, kIniMaxFileSize + 1}) {
    WriteFile(root_.Path() / "big.ini", PatternBody(size));
    ExpectControlFileLimit(std::to_string(size) + " bytes", PatternBody(size),
                           size <= kIniMaxFileSize);
  }
}

// --- HTTP ------------------------------------------------------------------------------------

class TransferHttp : public Transfer {
 protected:
  void SetUp() override {
    server_ = std::make_unique<THttpTestServer>(THttpTestServer::TOptions{.Root = root_.Path()});
    engine_->UpdateType = httpUpdate;
    engine_->URL = server_->Url("/update.ini");
  }

  void Publish(const std::vector<TEntry>& entries) {
    WriteFile(root_.Path() / "update.ini", ControlFile(entries));
  }

  // Runs with a control file that lists url for the shared target directory.
  TLog RunFile(const std::string& url, const std::string& targetDir, bool compressed = false) {
    Publish({{url, targetDir, compressed}});
    return Run();
  }
  TLog RunFile(const std::string& url) { return RunFile(url, target_.Path().string()); }

  TTempDir root_;
  std::unique_ptr<THttpTestServer> server_;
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
    const std::string url = server_->Url(row.path);
    const std::string name = engine_->ExtractURLFileName(url);
    EXPECT_EQ(FileReports(RunFile(url), url), TLog{Downloading(url)});
    EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / name), PatternBody(row.bodySize)));

    // One event per read, the last (empty) read included; pos runs up to the size.
    const std::vector<TProgress> progress = ProgressOf(url);
    ASSERT_GE(progress.size(), 2u);
    int32_t previous = 0;
    for (const auto& p : progress) {
      EXPECT_EQ(p.File, target_.Path().string() + "/" + name);
      EXPECT_EQ(p.Size, row.announced);
      EXPECT_GE(p.Pos, previous);
      EXPECT_LE(p.Pos - previous, 4096);
      previous = p.Pos;
    }
    EXPECT_EQ(progress.back().Pos, static_cast<int32_t>(row.bodySize));
    EXPECT_EQ(progress[progress.size() - 2].Pos, static_cast<int32_t>(row.bodySize));
    // Messages are processed before every read.
    EXPECT_GE(ProcessCallsSince(Downloading(url)), static_cast<int>(progress.size()));
  }
}

TEST_F(TransferHttp, ExactBlockSequenceForTwoBlocks) {
  const std::string twoBlocks = server_->Url("/_/size/8192");
  const std::string dribbled = server_->Url("/_/slow/5000/1000/20");
  Publish({{twoBlocks, target_.Path().string()}, {dribbled, target_.Path().string()}});
  (void)Run();
  EXPECT_EQ(Positions(ProgressOf(twoBlocks)), (std::vector<int32_t>{4096, 8192, 8192}));
  // A server that dribbles still gives full blocks: a short read only at the end.
  EXPECT_EQ(Positions(ProgressOf(dribbled)), (std::vector<int32_t>{4096, 5000, 5000}));
}

// A transfer that breaks off is tried 3 more times, silently; what arrived stays as the
// target's hidden part (these servers ignore ranges, so each try starts from the first byte).
TEST_F(TransferHttp, FailuresLeaveTheEarlierFileAlone) {
  struct TRow {
    const char* name;
    std::string path;
    TLog reports;                    // after "Download : ", before "Cannot download ..."
    std::vector<int32_t> positions;  // of the progress events of one try
    bool broken = false;             // the data broke off: retried, a part kept
  };
  const std::string closedPort = std::to_string(FreePort());
  const TRow rows[] = {
      {"404", "/_/status/404", {Status("Http status : 404", 6, 404)}, {}},
      {"500", "/_/status/500", {Status("Http status : 500", 6, 500)}, {}},
      {"redirection loop", "/_/redirect-loop", {"File"}, {}},
      {"refused connection", "http://127.0.0.1:" + closedPort + "/old.bin", {"File"}, {}},
      {"server never answers", "/_/hang/20", {"File"}, {}},
      {"empty body", "/_/size/0", {}, {0}},
      {"body cut short", "/_/cut/20000/9000", {}, {4096, 8192, 9000}, true},
      {"server stalls", "/_/stall/5000/20", {}, {4096, 5000}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string url = row.path.rfind("http", 0) == 0 ? row.path : server_->Url(row.path);
    TTempDir target;
    const std::string name = engine_->ExtractURLFileName(url);
    WriteFile(target.Path() / name, "earlier");
    TLog expected = {Downloading(url)};
    for (const auto& r : row.reports)
      expected.push_back(r == "File" ? Status("File " + url, 2, 1) : r);
    expected.push_back(NotDownloaded(url));
    EXPECT_EQ(FileReports(RunFile(url, target.Path().string()), url), expected);
    std::vector<int32_t> positions;
    for (int i = 0; i < (row.broken ? 4 : 1); ++i)
      positions.insert(positions.end(), row.positions.begin(), row.positions.end());
    EXPECT_EQ(Positions(ProgressOf(url)), positions);
    EXPECT_GE(ProcessCallsSince(Downloading(url)), static_cast<int>(positions.size()));
    EXPECT_TRUE(SameBytes(ReadFile(target.Path() / name), "earlier"));
    std::vector<std::string> left = {name};
    if (row.broken) left = {"." + name + ".resume-info", "." + name + ".resume-part", name};
    EXPECT_EQ(DirEntries(target.Path()), left);
  }
}

TEST_F(TransferHttp, StalledTransferKeepsProcessingMessagesWhileItWaits) {
  const std::string url = server_->Url("/_/stall/100/20");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FileReports(RunFile(url), url), (TLog{Downloading(url), NotDownloaded(url)}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
  // Two reads, then 1.5 s of silence at 50 ms wake-ups.
  EXPECT_GE(ProcessCallsSince(Downloading(url)), 12);
}

TEST_F(TransferHttp, SuccessReplacesTheEarlierFileUnderTheAddressesLastName) {
  std::filesystem::create_directories(root_.Path() / "dir");
  WriteFile(root_.Path() / "dir" / "file.zip", "new contents");
  WriteFile(target_.Path() / "file.zip", "earlier");
  std::filesystem::permissions(target_.Path() / "file.zip", std::filesystem::perms(0750));
  const std::string url = server_->Url("/dir/file.zip");
  ASSERT_EQ(FileReports(RunFile(url), url), TLog{Downloading(url)});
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
  ASSERT_EQ(FileReports(RunFile(url), url), TLog{Downloading(url)});
  EXPECT_TRUE(
      SameBytes(ReadFile(target_.Path() / engine_->ExtractURLFileName(url)), PatternBody(6000)));
}

// The error leaves the run, which closes its connection first; the next run works as before.
TEST_F(TransferHttp, LocalFileThatCannotBeCreatedThrows) {
  struct TRow {
    const char* name;
    std::string url;
    std::string targetDir;
  };
  const TRow rows[] = {
      // The run creates the last level of a target directory, not the levels above it.
      {"missing target directory", server_->Url("/_/size/100"),
       target_.Path().string() + "/missing/deeper"},
      {"address without a file name", server_->Url("/_/size/100/"), target_.Path().string()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Publish({{row.url, row.targetDir}});
    try {
      (void)Run();
      ADD_FAILURE() << "no exception";
    } catch (const EPlatformError& e) {
      EXPECT_EQ(e.Category(), ecInOut);
      EXPECT_NE(std::string(e.what()).find("Cannot create the file"), std::string::npos);
    }
    EXPECT_EQ(log_.back(), Status("Closed Internet connection", 3, 0));
  }
  EXPECT_TRUE(DirEntries(target_.Path()).empty());
  EXPECT_TRUE(DirEntries(tmp_.Path()).empty()) << "the control file's copy went with the run";
  const std::string url = server_->Url("/_/size/10");
  EXPECT_EQ(FileReports(RunFile(url), url), TLog{Downloading(url)});
}

TEST_F(TransferHttp, WriteFailureMidTransferThrowsAndKeepsTheEarlierFile) {
  WriteFile(target_.Path() / "300000", "earlier");
  const std::string url = server_->Url("/_/size/300000");
  Publish({{url, target_.Path().string()}});
  // A file size limit makes the kernel refuse writes past 100 KiB (EFBIG).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    (void)Run();
  } catch (const EPlatformError& e) {
    threw = true;
    EXPECT_EQ(e.Category(), ecInOut);
    EXPECT_NE(std::string(e.what()).find("Cannot write the file"), std::string::npos) << e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(log_.back(), Status("Closed Internet connection", 3, 0));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "300000"), "earlier"));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"300000"});
  // The next run fetches the file.
  EXPECT_EQ(FileReports(Run(), url), TLog{Downloading(url)});
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "300000"), PatternBody(300000)));
}

// A control file longer than the limit is stopped at its first byte beyond it (at once when
// the length is announced) and an earlier file of that name stays; one of exactly the limit,
// a whole number of blocks, arrives.
TEST_F(TransferHttp, SizeLimitStopsALongerControlFileAndKeepsTheEarlierOne) {
  const std::string limit = std::to_string(kIniMaxFileSize);
  const std::string beyond = std::to_string(kIniMaxFileSize + 1);
  struct TRow {
    std::string path;
    std::size_t size;
    bool fits;
  };
  const TRow rows[] = {
      {"/_/size/" + limit, kIniMaxFileSize, true},
      {"/_/size/" + beyond, kIniMaxFileSize + 1, false},
      {"/_/nolength/" + limit, kIniMaxFileSize, true},
      {"/_/nolength/" + beyond, kIniMaxFileSize + 1, false},
      {"/_/nolength/" + std::to_string(3 * kIniMaxFileSize), 3 * kIniMaxFileSize, false},
  };
  for (const auto& row : rows) {
    engine_->URL = server_->Url(row.path);
    ExpectControlFileLimit(row.path, PatternBody(row.size), row.fits);
  }
  const std::string requests = server_->Requests();
  EXPECT_NE(requests.find("GET /_/size/" + beyond + " "), std::string::npos);
}

// The proxy login goes to a proxy that demands one (tinyproxy with BasicAuth, which does not
// forward it); the server's request log shows that neither the login nor any Authorization
// reached it, whatever the scheme of the address.
TEST_F(TransferHttp, ProxyLoginGoesToTheProxyNeverToTheServer) {
  TProxyTestServer proxy({.User = "agent", .Password = "s3cret"});
  engine_->Proxy = proxy.Address();
  const std::string url = server_->Url("/_/size/10");
  Publish({{url, target_.Path().string()}});
  EXPECT_EQ(FileReports(Run(), engine_->URL),
            (TLog{Downloading(engine_->URL), Status("Http status : 407", 6, 407),
                  Status("Update control file not found", 2, 0)}));
  EXPECT_FALSE(std::filesystem::exists(target_.Path() / "10"));

  engine_->ProxyUserID = "agent";
  engine_->ProxyPassword = "s3cret";
  EXPECT_EQ(FileReports(Run(), url), TLog{Downloading(url)});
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
  const std::string url = server_->Url("/upd.ex_");
  ASSERT_EQ(FileReports(RunFile(url, target_.Path().string(), true), url), TLog{Downloading(url)});
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"upd.exe"});
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "upd.exe"), "the updater\n"));
}

// --- File copies and expansion ---------------------------------------------------------------

class TransferFile : public Transfer {
 protected:
  void SetUp() override {
    engine_->UpdateType = fileUpdate;
    engine_->URL = source_.Path().string() + "/update.ini";
  }

  void Publish(const std::vector<TEntry>& entries) {
    WriteFile(source_.Path() / "update.ini", ControlFile(entries));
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
};

TEST_F(TransferFile, CopiesReplaceAndFailWithoutHarm) {
  WriteFile(source_.Path() / "data.bin", PatternBody(70000));
  WriteFile(target_.Path() / "data.bin", "earlier");
  WriteFile(target_.Path() / "gone.bin", "earlier");
  WriteFile(source_.Path() / "empty.txt", "");
  // The engine's form of the source path, with backslashes, and the system's form.
  const std::string src = source_.Path().string() + "\\data.bin";
  const std::string srcAgain = source_.Path().string() + "/data.bin";
  const std::string gone = source_.Path().string() + "/gone.bin";
  const std::string empty = source_.Path().string() + "/empty.txt";
  const std::string target = target_.Path().string();
  Publish({{src, target}, {gone, target}, {srcAgain, target + "/nodir/deeper"}, {empty, target}});
  const TLog log = Run();
  EXPECT_EQ(FileReports(log, src), TLog{Downloading(src)});
  EXPECT_EQ(FileReports(log, gone), (TLog{Downloading(gone), NotDownloaded(gone)}));
  EXPECT_EQ(FileReports(log, srcAgain), (TLog{Downloading(srcAgain), NotDownloaded(srcAgain)}));
  EXPECT_EQ(FileReports(log, empty), TLog{Downloading(empty)});
  EXPECT_TRUE(progress_.empty());

  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "data.bin"), PatternBody(70000)));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "gone.bin"), "earlier"));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "empty.txt"), ""));
  EXPECT_EQ(DirEntries(target_.Path()),
            (std::vector<std::string>{"data.bin", "empty.txt", "gone.bin"}));
}

// The limit is checked before the copy for a file with a size of its own, and while it is
// copied for a source without one.
TEST_F(TransferFile, SizeLimitIsCheckedBeforeAndDuringTheCopy) {
  WriteFile(source_.Path() / "exact.ini", PatternBody(kIniMaxFileSize));
  WriteFile(source_.Path() / "longer.ini", PatternBody(kIniMaxFileSize + 1));
  engine_->URL = source_.Path().string() + "/exact.ini";
  ExpectControlFileLimit("exactly the limit", PatternBody(kIniMaxFileSize), true);
  engine_->URL = source_.Path().string() + "/longer.ini";
  ExpectControlFileLimit("one byte more", "", false);
  engine_->URL = "/dev/zero";
  ExpectControlFileLimit("a source without a size", "", false);

  engine_->URL = source_.Path().string() + "/gone.ini";
  EXPECT_EQ(FileReports(Run(), engine_->URL),
            (TLog{Downloading(engine_->URL), Status("Update control file not found", 2, 0)}))
      << "a missing file is not a long one";
  EXPECT_TRUE(DirEntries(tmp_.Path()).empty());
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
    const auto source = row.make();
    Publish({{source.string(), target.Path().string(), true}});
    const TLog reports = FileReports(Run(), source.string());
    EXPECT_EQ(DirEntries(target.Path()), row.expectedFiles);
    if (!row.expectedName.empty()) {
      EXPECT_EQ(reports, TLog{Downloading(source.string())});
      EXPECT_TRUE(SameBytes(ReadFile(target.Path() / row.expectedName), row.expectedContents));
    } else {
      const std::string kept = target.Path().string() + "\\" + row.expectedFiles[0];
      EXPECT_EQ(reports, (TLog{Downloading(source.string()),
                               Status("Cannot expand compressed file " + kept, 2, 0)}));
      EXPECT_TRUE(SameBytes(ReadFile(target.Path() / row.expectedFiles[0]), ReadFile(source)));
    }
  }
}

// --- Broken transfers taken up ---------------------------------------------------------------

// The digest of a file as sha256sum gives it.
std::string Sha256Of(const std::filesystem::path& path) {
  const TRunResult r = RunProgram({"sha256sum", path.string()});
  if (r.ExitCode != 0 || r.Out.size() < 64) throw std::runtime_error("sha256sum " + path.string());
  return r.Out.substr(0, 64);
}

// How often the request log holds line.
int Count(const std::string& log, const std::string& line) {
  int n = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

std::vector<std::string> PartEntries(const std::string& name) {
  return {"." + name + ".resume-info", "." + name + ".resume-part"};
}

unsigned ModeOf(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::symlink_status(path).permissions()) & 0777;
}

// A body that breaks off in the middle is asked for again from where it broke (Range with the
// ETag as If-Range), silently, and the progress goes on from there over the whole file.
TEST_F(TransferHttp, BrokenBodyIsTakenUpWhereItBrokeWithinTheRun) {
  const std::string body = PatternBody(20000);
  WriteFile(root_.Path() / "big.bin", body);
  WriteFile(root_.Path() / "big.bin.opts", "cut=8000");
  const std::string url = server_->Url("/big.bin");
  EXPECT_EQ(FileReports(RunFile(url), url), TLog{Downloading(url)});
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "big.bin"), body));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"big.bin"});
  const std::string requests = server_->Requests();
  EXPECT_EQ(Count(requests, "GET /big.bin "), 3);
  EXPECT_EQ(Count(requests, "Range: bytes=8000-\n"), 1);
  EXPECT_EQ(Count(requests, "Range: bytes=16000-\n"), 1);
  EXPECT_EQ(Count(requests, "If-Range: \""), 2);
  std::vector<int32_t> positions = Positions(ProgressOf(url));
  EXPECT_EQ(positions, (std::vector<int32_t>{4096, 8000, 12096, 16000, 20000, 20000}));
  for (const auto& p : ProgressOf(url)) EXPECT_EQ(p.Size, 20000);
}

// An end request cuts the pause before a retry short: the file then counts as failed at once
// and its part stays for a later run.
TEST_F(TransferHttp, EndRequestStopsTheRetries) {
  platform_.RetryDelay = 10s;
  engine_ = std::make_unique<TNetUpdate>(platform_);
  engine_->UpdateType = httpUpdate;
  engine_->UpdateUpdate = nuuSilent;
  engine_->URL = server_->Url("/update.ini");
  engine_->OnStatus = [this](TNetUpdate&, const std::string& text, int32_t code, int32_t err) {
    log_.push_back(Status(text, code, err));
  };
  WriteFile(root_.Path() / "big.bin", PatternBody(30000));
  WriteFile(root_.Path() / "big.bin.opts", "cutat=12000");
  const std::string url = server_->Url("/big.bin");
  engine_->OnFileProgress = [&](TNetUpdate&, const std::string& file, int32_t, int32_t) {
    if (file.ends_with("/big.bin")) host_.Terminate();
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FileReports(RunFile(url), url), (TLog{Downloading(url), NotDownloaded(url)}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(Count(server_->Requests(), "GET /big.bin "), 1);
  EXPECT_EQ(DirEntries(target_.Path()), PartEntries("big.bin"));
}

// A run that could not finish leaves the part; the next run takes it up when the server still
// has that file and starts over when it has another one or ignores the range.
TEST_F(TransferHttp, LaterRunTakesUpThePartOfTheSameFile) {
  struct TRow {
    const char* name;
    std::string nextOpts;   // of the file in the second run
    bool changeFile;        // the file is replaced between the runs
    std::string range;      // the Range line the second run sends
    int32_t firstPosition;  // of the second run's progress
  };
  const TRow rows[] = {
      {"same file: the rest only", "", false, "Range: bytes=12000-\n", 12000 + 4096},
      {"file changed: its new validator fails If-Range", "", true, "Range: bytes=12000-\n", 4096},
      {"server ignores ranges", "norange", false, "Range: bytes=12000-\n", 4096},
  };
  const std::string url = server_->Url("/big.bin");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir target;
    std::string body = PatternBody(30000);
    WriteFile(root_.Path() / "big.bin", body);
    WriteFile(root_.Path() / "big.bin.opts", "cutat=12000");
    WriteFile(target.Path() / "big.bin", "earlier");
    EXPECT_EQ(FileReports(RunFile(url, target.Path().string()), url),
              (TLog{Downloading(url), NotDownloaded(url)}));
    EXPECT_TRUE(SameBytes(ReadFile(target.Path() / "big.bin"), "earlier"));
    const std::vector<std::string> parts = PartEntries("big.bin");
    ASSERT_EQ(DirEntries(target.Path()), (std::vector<std::string>{parts[0], parts[1], "big.bin"}));
    EXPECT_TRUE(SameBytes(ReadFile(target.Path() / parts[1]), body.substr(0, 12000)));
    EXPECT_EQ(ModeOf(target.Path() / parts[0]), 0600u);
    EXPECT_EQ(ModeOf(target.Path() / parts[1]), 0600u);

    if (row.changeFile) {
      body = std::string(30000, 'x');
      WriteFile(root_.Path() / "big.bin", body);
    }
    WriteFile(root_.Path() / "big.bin.opts", row.nextOpts);
    const std::size_t before = server_->Requests().size();
    EXPECT_EQ(FileReports(RunFile(url, target.Path().string()), url), TLog{Downloading(url)});
    EXPECT_TRUE(SameBytes(ReadFile(target.Path() / "big.bin"), body));
    EXPECT_EQ(DirEntries(target.Path()), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(ModeOf(target.Path() / "big.bin"), ModeOf(root_.Path() / "big.bin"));
    const std::string asked = server_->Requests().substr(before);
    EXPECT_EQ(Count(asked, row.range), 1);
    EXPECT_EQ(Count(asked, "If-Range: \""), 1);
    const std::vector<TProgress> progress = ProgressOf(url);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().Pos, row.firstPosition);
  }
}

// With a digest the whole file is checked, the held bytes included: a part that was damaged
// between two runs gives a file that is refused, the good earlier file stays and the part
// goes. A part that is not a plain file of ours (here a link to another file) is not written
// through but replaced.
TEST_F(TransferHttp, ResumedFileIsCheckedWholeAndPartsAreNeverFollowed) {
  const std::string body = PatternBody(30000);
  WriteFile(root_.Path() / "big.bin", body);
  const std::string sha = Sha256Of(root_.Path() / "big.bin");
  const std::string url = server_->Url("/big.bin");
  const std::vector<std::string> parts = PartEntries("big.bin");
  auto run = [&](const std::string& opts) {
    WriteFile(root_.Path() / "big.bin.opts", opts);
    Publish({{url, target_.Path().string(), false, sha}});
    return FileReports(Run(), url);
  };
  WriteFile(target_.Path() / "big.bin", "earlier");
  EXPECT_EQ(run("cutat=12000"), (TLog{Downloading(url), NotDownloaded(url)}));
  std::string held = ReadFile(target_.Path() / parts[1]);
  held[100] ^= 1;
  WriteFile(target_.Path() / parts[1], held);
  EXPECT_EQ(run(""), (TLog{Downloading(url),
                           Status("Downloaded file does not match its checksum : " + url, 2, 0)}));
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "big.bin"), "earlier"));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"big.bin"});

  EXPECT_EQ(run("cutat=12000"), (TLog{Downloading(url), NotDownloaded(url)}));
  TTempDir elsewhere;
  WriteFile(elsewhere.Path() / "victim", "victim");
  std::filesystem::remove(target_.Path() / parts[1]);
  std::filesystem::create_symlink(elsewhere.Path() / "victim", target_.Path() / parts[1]);
  EXPECT_EQ(run(""), TLog{Downloading(url)});
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "big.bin"), body));
  EXPECT_TRUE(SameBytes(ReadFile(elsewhere.Path() / "victim"), "victim"));
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"big.bin"});
}

// A part whose record names an address that no entry of the control file names any more goes
// with the next run that looks at its directory; one of a listed address stays.
TEST_F(TransferHttp, PartsOfAddressesNoLongerListedAreRemoved) {
  WriteFile(root_.Path() / "a.bin", PatternBody(30000));
  WriteFile(root_.Path() / "a.bin.opts", "cutat=12000");
  WriteFile(root_.Path() / "b.bin", PatternBody(30000));
  WriteFile(root_.Path() / "b.bin.opts", "cutat=12000");
  const std::string a = server_->Url("/a.bin");
  const std::string b = server_->Url("/b.bin");
  const std::string dir = target_.Path().string();
  Publish({{a, dir}, {b, dir}});
  (void)Run();
  const std::vector<std::string> partsA = PartEntries("a.bin");
  const std::vector<std::string> partsB = PartEntries("b.bin");
  ASSERT_EQ(DirEntries(target_.Path()),
            (std::vector<std::string>{partsA[0], partsA[1], partsB[0], partsB[1]}));
  // Both still listed: a is fetched whole, b breaks again and keeps its part.
  std::filesystem::remove(root_.Path() / "a.bin.opts");
  (void)Run();
  EXPECT_TRUE(SameBytes(ReadFile(target_.Path() / "a.bin"), PatternBody(30000)));
  EXPECT_EQ(DirEntries(target_.Path()), (std::vector<std::string>{partsB[0], partsB[1], "a.bin"}));
  Publish({{a, dir}});
  (void)Run();
  EXPECT_EQ(DirEntries(target_.Path()), std::vector<std::string>{"a.bin"});
}

// FTP takes up a part with REST when the server's size and modification time are those of the
// record. The held bytes here are not the server's: a file that ends up with them shows that
// only the rest was fetched.
TEST_F(TransferFtp, PartIsTakenUpWithRestWhenTheFileIsTheSame) {
  const std::string body = PatternBody(9000);
  const std::string url = "ftp://127.0.0.1/top.bin";
  auto plant = [&](const TTempDir& target, const std::string& validator) {
    const std::vector<std::string> parts = PartEntries("top.bin");
    WriteFile(target.Path() / parts[0], "netupdate part 1\naddress " + url +
                                            "\nname top.bin\ntotal 9000\nvalidator " + validator +
                                            "\n");
    WriteFile(target.Path() / parts[1], std::string(4000, 'h'));
    std::filesystem::permissions(target.Path() / parts[0], std::filesystem::perms(0600));
    std::filesystem::permissions(target.Path() / parts[1], std::filesystem::perms(0600));
  };
  struct stat st {};
  ASSERT_EQ(stat((root_.Path() / "top.bin").c_str(), &st), 0);
  const std::time_t t = st.st_mtime;
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
  struct TRow {
    const char* name;
    std::string validator;
    std::string expected;
  };
  const TRow rows[] = {
      {"same size and time: REST", std::string("9000 ") + stamp,
       std::string(4000, 'h') + body.substr(4000)},
      {"another time: the whole file", "9000 19990101000000", body},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir target;
    plant(target, row.validator);
    Publish({{url, target.Path().string()}});
    EXPECT_EQ(FileReports(Run(), url), TLog{Downloading(url)});
    EXPECT_TRUE(SameBytes(ReadFile(target.Path() / "top.bin"), row.expected));
    EXPECT_EQ(DirEntries(target.Path()), std::vector<std::string>{"top.bin"});
    const std::vector<TProgress> progress = ProgressOf(url);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().Pos, row.expected == body ? 4096 : 4000 + 4096);
  }
}

}  // namespace
}  // namespace zen::test
