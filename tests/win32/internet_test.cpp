// TWinInetInternet against real servers on 127.0.0.1: our HTTP(S) and FTP servers and tinyproxy,
// started for the run by loopback_servers.py (CTest fixture), whose ports and logs are read
// from the file it writes. What the engine relies on of OpenUrl, ConnectFtp, Read and the error
// state, as the libcurl implementation's tests check it on Linux.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "platform/win32/internet.h"
#include "tests/support/test_support.h"

namespace zen::test {
namespace {

using namespace std::chrono_literals;

// The servers' file: "name=value" lines (ports, and Z: paths of the logs).
class TServers {
 public:
  TServers() {
    std::istringstream in(ReadFile(ZEN_LOOPBACK_SERVERS));
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  std::string Get(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) throw std::runtime_error("no " + name + " in the servers' file");
    return it->second;
  }
  uint16_t Port(const std::string& name) const {
    return static_cast<uint16_t>(std::stoi(Get(name)));
  }
  std::string Address(const std::string& name) const { return "127.0.0.1:" + Get(name); }
  std::string Http(const std::string& path) const { return "http://" + Address("http") + path; }
  std::string Https(const std::string& path) const { return "https://" + Address("https") + path; }
  std::string Ftp(const std::string& path) const { return "ftp://" + Address("ftp") + path; }
  std::string Log(const std::string& name) const { return ReadFile(Get(name)); }

 private:
  std::map<std::string, std::string> values_;
};

const TServers& Servers() {
  static const TServers servers;
  return servers;
}

std::string PatternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i % 251);
  return body;
}

// A query that makes a request findable in a server's log.
std::string Tag(const std::string& what) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("?") + info->name() + "-" + what;
}

std::string QueryEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TInternetOptions FastOptions() {
  TInternetOptions options;
  options.StallTimeout = 1500ms;
  return options;
}

// Reads a request to its end in the engine's 4096-byte calls; false when a read failed.
// Every call but the last two must fill its buffer (the last is the end).
bool ReadAll(IInternetRequest& request, std::string& body, int* reads = nullptr) {
  char buffer[4096];
  bool shortRead = false;
  for (;;) {
    std::size_t count = 0;
    if (reads != nullptr) ++*reads;
    if (!request.Read(buffer, sizeof buffer, count)) return false;
    if (count == 0) return true;
    EXPECT_FALSE(shortRead) << "a short read before the end, at " << body.size();
    shortRead = count < sizeof buffer;
    body.append(buffer, count);
  }
}

class WinInetHttp : public ::testing::Test {
 protected:
  TWinInetInternet internet_{FastOptions()};
  std::unique_ptr<IInternetSession> session_ = internet_.OpenSession("NetUpdate", "");
};

TEST_F(WinInetHttp, WholeBodiesInTheEnginesReadSize) {
  ASSERT_TRUE(session_);
  for (std::size_t size :
       {std::size_t{0}, std::size_t{3000}, std::size_t{65536}, std::size_t{3 * 1024 * 1024 + 5}}) {
    SCOPED_TRACE(size);
    auto request = session_->OpenUrl(
        Servers().Http("/_/size/" + std::to_string(size) + Tag(std::to_string(size))));
    ASSERT_TRUE(request) << internet_.LastError();
    uint32_t status = 0;
    uint64_t length = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, 200u);
    ASSERT_TRUE(request->QueryContentLength(length));
    EXPECT_EQ(length, size);
    std::string body;
    int reads = 0;
    ASSERT_TRUE(ReadAll(*request, body, &reads));
    EXPECT_TRUE(body == PatternBody(size)) << body.size();
    EXPECT_EQ(reads, static_cast<int>((size + 4095) / 4096) + 1);
    EXPECT_EQ(internet_.LastError(), ieNone);
  }
  const std::string log = Servers().Log("http_log");
  const auto at = log.find("GET /_/size/3000" + Tag("3000") + " ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string entry = log.substr(at, log.find("\n\n", at) - at);
  for (const char* header :
       {"\nUser-Agent: NetUpdate\n", "\nPragma: no-cache\n", "\nCache-Control: no-cache\n"}) {
    EXPECT_NE((entry + "\n").find(header), std::string::npos) << header << entry;
  }
}

TEST_F(WinInetHttp, StatusesAndAnnouncedLengths) {
  struct TRow {
    const char* path;
    uint32_t status;
    std::optional<uint64_t> length;
    std::string body;
  };
  const TRow rows[] = {
      {"/_/status/404", 404, 12, "status body\n"},
      {"/_/nolength/7000", 200, std::nullopt, PatternBody(7000)},
      {"/_/chunked/200000/7000", 200, std::nullopt, PatternBody(200000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto request = session_->OpenUrl(Servers().Http(row.path));
    ASSERT_TRUE(request) << internet_.LastError();
    uint32_t status = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, row.status);
    uint64_t length = 0;
    EXPECT_EQ(request->QueryContentLength(length), row.length.has_value());
    if (row.length) {
      EXPECT_EQ(length, *row.length);
    }
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_TRUE(body == row.body) << body.size();
  }
}

// The system ends such a body like a whole one; the count against the length catches it, also
// when the cut falls inside a later block of the system's reads.
TEST_F(WinInetHttp, ABodyCutShortFailsTheRead) {
  for (auto [announced, sent] : {std::pair{20000, 6000}, std::pair{300000, 150000}}) {
    SCOPED_TRACE(sent);
    auto request = session_->OpenUrl(
        Servers().Http("/_/cut/" + std::to_string(announced) + "/" + std::to_string(sent)));
    ASSERT_TRUE(request) << internet_.LastError();
    std::string body;
    EXPECT_FALSE(ReadAll(*request, body));
    EXPECT_TRUE(body == PatternBody(static_cast<std::size_t>(sent))) << body.size();
    EXPECT_EQ(internet_.LastError(), ieConnectionAborted);
    std::size_t count = 1;
    char buffer[16];
    EXPECT_FALSE(request->Read(buffer, sizeof buffer, count));  // the failure sticks
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(internet_.LastError(), ieConnectionAborted);
  }
}

TEST_F(WinInetHttp, AStalledServerTimesOut) {
  auto request = session_->OpenUrl(Servers().Http("/_/stall/3000/20"));
  ASSERT_TRUE(request) << internet_.LastError();
  std::string body;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadAll(*request, body));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The system waits for a whole block: what arrived of a block that a silence interrupts is
  // lost with the transfer.
  EXPECT_LE(body.size(), 3000u);
  EXPECT_EQ(internet_.LastError(), ieTimeout);
  EXPECT_GE(waited, 1400ms);
  EXPECT_LT(waited, 10s);
}

TEST_F(WinInetHttp, TheIdleHandlerRunsBetweenBlocks) {
  int idleCalls = 0;
  session_->SetIdleHandler([&] { ++idleCalls; });
  // Seven blocks of 64 KiB, 150 ms apart: longer than the wake interval each time.
  auto request = session_->OpenUrl(Servers().Http("/_/slow/458752/65536/150"));
  ASSERT_TRUE(request) << internet_.LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body.size(), 458752u);
  EXPECT_GE(idleCalls, 5);
}

TEST(WinInetRedirections, FollowedWithinTheBoundToHttpOnly) {
  TInternetOptions options = FastOptions();
  options.MaxRedirects = 3;
  TWinInetInternet internet(options);
  auto session = internet.OpenSession("NetUpdate", "");
  struct TRow {
    const char* name;
    std::string url;
    uint32_t error;  // ieNone: followed to a 5000-byte body
  };
  const TRow rows[] = {
      {"three hops", Servers().Http("/_/redirect/3?to=/_/size/5000"), ieNone},
      {"absolute", Servers().Http("/_/redirect/1?to=" + Servers().Http("/_/size/5000")), ieNone},
      {"four hops", Servers().Http("/_/redirect/4?to=/_/size/5000"), ieRedirectFailed},
      {"a loop", Servers().Http("/_/redirect-loop"), ieRedirectFailed},
      {"to ftp", Servers().Http("/_/redirect/1?to=" + Servers().Ftp("/top.bin")),
       ieUnrecognizedScheme},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto request = session->OpenUrl(row.url);
    if (row.error != ieNone) {
      EXPECT_FALSE(request);
      EXPECT_EQ(internet.LastError(), row.error);
      continue;
    }
    ASSERT_TRUE(request) << internet.LastError();
    uint32_t status = 0;
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, 200u);
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_EQ(body.size(), 5000u);
  }
}

TEST_F(WinInetHttp, RefusedConnectionsAndBadAddresses) {
  EXPECT_FALSE(session_->OpenUrl("http://" + Servers().Address("closed") + "/x"));
  EXPECT_EQ(internet_.LastError(), ieCannotConnect);
  EXPECT_FALSE(internet_.ErrorText(ieCannotConnect).empty());
  EXPECT_FALSE(session_->OpenUrl("file:///etc/passwd"));
  EXPECT_EQ(internet_.LastError(), ieUnrecognizedScheme);
  EXPECT_FALSE(session_->OpenUrl("http://127.0.0.1/a b"));
  EXPECT_EQ(internet_.LastError(), ieInvalidUrl);
  EXPECT_TRUE(internet_.ErrorText(99999).empty());
  uint32_t code = 0;
  std::string text;
  EXPECT_FALSE(internet_.LastResponseInfo(code, text));
}

// The test server's certificate is self-signed, unknown to the system's store: the handshake
// fails before any request is sent. (Wine's chain checks trust only the host's certificates, not
// one added to the prefix's root stores, so redirections between https addresses cannot be
// followed here.)
TEST_F(WinInetHttp, AnUntrustedCertificateIsRefused) {
  EXPECT_FALSE(session_->OpenUrl(Servers().Https("/_/size/10" + Tag("untrusted"))));
  EXPECT_EQ(internet_.LastError(), ieInvalidCa);
  EXPECT_FALSE(session_->OpenUrl(
      Servers().Http("/_/redirect/1?to=" + QueryEscape(Servers().Https("/_/size/10")))));
  EXPECT_EQ(internet_.LastError(), ieInvalidCa);  // the same check after a redirection
  EXPECT_EQ(Servers().Log("https_log").find("GET "), std::string::npos);
}

class WinInetFtp : public ::testing::Test {
 protected:
  std::unique_ptr<IFtpConnection> Connect(
      bool passive = true, const std::optional<std::string>& user = std::nullopt,
      const std::optional<std::string>& password = std::nullopt) {
    return session_->ConnectFtp("127.0.0.1", Servers().Port("ftp"), user, password, passive);
  }

  std::string Fetch(IFtpConnection& ftp, const std::string& name) {
    auto request = ftp.OpenFile(name);
    if (!request) return "<not opened>";
    uint32_t status = 0;
    uint64_t length = 0;
    EXPECT_FALSE(request->QueryStatusCode(status));
    EXPECT_FALSE(request->QueryContentLength(length));  // never announced for FTP
    std::string body;
    if (!ReadAll(*request, body)) return "<read failed>";
    return body;
  }

  TWinInetInternet internet_{FastOptions()};
  std::unique_ptr<IInternetSession> session_ = internet_.OpenSession("NetUpdate", "");
};

TEST_F(WinInetFtp, LoginsAndTransferModes) {
  struct TCase {
    const char* name;
    std::optional<std::string> user, password;
    bool passive;
  };
  const TCase cases[] = {
      {"anonymous passive", std::nullopt, std::nullopt, true},
      {"anonymous active", std::nullopt, std::nullopt, false},
      {"named passive", "bob", "secret", true},
      {"named active", "bob", "secret", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ftp = Connect(c.passive, c.user, c.password);
    ASSERT_TRUE(ftp) << internet_.LastError();
    EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
    EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));  // the connection is reused
  }
}

TEST_F(WinInetFtp, ARefusedLoginGivesTheServersReply) {
  EXPECT_FALSE(Connect(true, std::string("bob"), std::string("wrong")));
  EXPECT_EQ(internet_.LastError(), ieExtendedError);
  uint32_t code = 0;
  std::string text;
  ASSERT_TRUE(internet_.LastResponseInfo(code, text));
  EXPECT_EQ(code, 530u);
  EXPECT_EQ(text, "530 Authentication failed.");
}

TEST_F(WinInetFtp, AnUnreachableServer) {
  EXPECT_FALSE(session_->ConnectFtp("127.0.0.1", Servers().Port("closed"), std::nullopt,
                                    std::nullopt, true));
  EXPECT_EQ(internet_.LastError(), ieCannotConnect);
  uint32_t code = 0;
  std::string text;
  EXPECT_FALSE(internet_.LastResponseInfo(code, text));
  EXPECT_FALSE(session_->ConnectFtp("bad/host", 21, std::nullopt, std::nullopt, true));
  EXPECT_EQ(internet_.LastError(), ieNameNotResolved);
}

TEST_F(WinInetFtp, CurrentDirectoryAndMissingFiles) {
  auto ftp = Connect();
  ASSERT_TRUE(ftp) << internet_.LastError();
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "<not opened>");
  EXPECT_EQ(internet_.LastError(), ieExtendedError);
  uint32_t code = 0;
  std::string text;
  ASSERT_TRUE(internet_.LastResponseInfo(code, text));
  EXPECT_EQ(code, 550u);
  EXPECT_EQ(text.rfind("550 ", 0), 0u) << text;

  EXPECT_TRUE(ftp->SetCurrentDirectory("sub"));
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "inner\n");
  EXPECT_FALSE(ftp->SetCurrentDirectory("missing"));  // refused: stays in sub
  EXPECT_EQ(internet_.LastError(), ieExtendedError);
  EXPECT_EQ(Fetch(*ftp, "top.bin"), "shadow\n");
  EXPECT_TRUE(ftp->SetCurrentDirectory("/"));
  EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
  EXPECT_TRUE(ftp->SetCurrentDirectory("/sub/"));
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "inner\n");
  EXPECT_TRUE(ftp->SetCurrentDirectory(".."));
  EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
  EXPECT_FALSE(ftp->OpenFile(""));  // never a directory listing
}

TEST_F(WinInetFtp, FtpAddressesOpenLikeFiles) {
  auto request = session_->OpenUrl(Servers().Ftp("/sub/inner.txt"));
  ASSERT_TRUE(request) << internet_.LastError();
  uint32_t status = 0;
  EXPECT_FALSE(request->QueryStatusCode(status));
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body, "inner\n");
}

// tinyproxy demands a Basic login: without one it answers 407; with it the request passes, the
// proxy forwards it, and the server behind it never sees the login.
TEST(WinInetProxy, TheLoginGoesToTheProxyOnly) {
  TWinInetInternet internet(FastOptions());
  const std::string proxy = Servers().Address("proxy");
  auto refused = internet.OpenSession("NetUpdate", proxy);
  ASSERT_TRUE(refused);
  auto denied = refused->OpenUrl(Servers().Http("/_/size/10" + Tag("denied")));
  ASSERT_TRUE(denied) << internet.LastError();
  uint32_t status = 0;
  ASSERT_TRUE(denied->QueryStatusCode(status));
  EXPECT_EQ(status, 407u);

  auto session = internet.OpenSession("NetUpdate", proxy);
  session->SetProxyLogin("agent", "s3cret");
  const std::string url = Servers().Http("/_/size/10" + Tag("passed"));
  auto request = session->OpenUrl(url);
  ASSERT_TRUE(request) << internet.LastError();
  ASSERT_TRUE(request->QueryStatusCode(status));
  EXPECT_EQ(status, 200u);
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_TRUE(body == PatternBody(10));

  const std::string proxyLog = Servers().Log("proxy_log");
  EXPECT_NE(proxyLog.find(url), std::string::npos) << proxyLog;
  const std::string log = Servers().Log("http_log");
  const auto at = log.find("GET /_/size/10" + Tag("passed") + " ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string entry = log.substr(at, log.find("\n\n", at) - at);
  for (const char* secret : {"Authorization", "s3cret", "YWdlbnQ6czNjcmV0"}) {
    EXPECT_EQ(entry.find(secret), std::string::npos) << secret << "\n" << entry;
  }
  EXPECT_EQ(log.find(Tag("denied")), std::string::npos) << "the proxy let a request through";
}

}  // namespace
}  // namespace zen::test
