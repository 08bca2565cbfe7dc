// The curl session layer against real servers on 127.0.0.1: what the engine relies on of
// OpenUrl, ConnectFtp, Read and the error state.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "platform/posix/curl_internet.h"
#include "tests/servers/test_servers.h"

namespace zen::test {
namespace {

using namespace std::chrono_literals;

TInternetOptions FastOptions() {
  TInternetOptions options;
  options.StallTimeout = 1500ms;
  return options;
}

// Reads a request to its end; returns false when a read failed. Counts the reads.
bool ReadAll(IInternetRequest& request, std::string& body, int* reads = nullptr) {
  char buffer[4096];
  for (;;) {
    std::size_t count = 0;
    if (reads != nullptr) ++*reads;
    if (!request.Read(buffer, sizeof buffer, count)) return false;
    if (count == 0) return true;
    EXPECT_LE(count, sizeof buffer);
    body.append(buffer, count);
  }
}

class CurlInternetHttp : public ::testing::Test {
 protected:
  THttpTestServer server_;
  TCurlInternet internet_{FastOptions()};
};

TEST_F(CurlInternetHttp, BodyStatusLengthAndRequestHeaders) {
  auto session = internet_.OpenSession("NetUpdate", "");
  ASSERT_TRUE(session);
  auto request = session->OpenUrl(server_.Url("/_/size/100000"));
  ASSERT_TRUE(request);
  uint32_t status = 0;
  uint64_t length = 0;
  ASSERT_TRUE(request->QueryStatusCode(status));
  EXPECT_EQ(status, 200u);
  ASSERT_TRUE(request->QueryContentLength(length));
  EXPECT_EQ(length, 100000u);
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_TRUE(body == PatternBody(100000));
  EXPECT_EQ(internet_.LastError(), ieNone);

  std::string log = server_.Requests();
  EXPECT_NE(log.find("User-Agent: NetUpdate\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Cache-Control: no-cache\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Pragma: no-cache\n"), std::string::npos) << log;
}

TEST_F(CurlInternetHttp, ErrorStatusIsReadableNotAFailure) {
  auto session = internet_.OpenSession("NetUpdate", "");
  auto request = session->OpenUrl(server_.Url("/_/status/404"));
  ASSERT_TRUE(request);
  uint32_t status = 0;
  ASSERT_TRUE(request->QueryStatusCode(status));
  EXPECT_EQ(status, 404u);
}

TEST_F(CurlInternetHttp, NoAnnouncedLength) {
  auto session = internet_.OpenSession("NetUpdate", "");
  auto request = session->OpenUrl(server_.Url("/_/nolength/7000"));
  ASSERT_TRUE(request);
  uint64_t length = 0;
  EXPECT_FALSE(request->QueryContentLength(length));
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_TRUE(body == PatternBody(7000));
}

TEST_F(CurlInternetHttp, RedirectionsAreFollowedButBounded) {
  auto session = internet_.OpenSession("NetUpdate", "");
  auto request = session->OpenUrl(server_.Url("/_/redirect/3?to=/_/size/5000"));
  ASSERT_TRUE(request);
  uint32_t status = 0;
  ASSERT_TRUE(request->QueryStatusCode(status));
  EXPECT_EQ(status, 200u);
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body.size(), 5000u);

  EXPECT_FALSE(session->OpenUrl(server_.Url("/_/redirect-loop")));
  EXPECT_EQ(internet_.LastError(), ieRedirectFailed);
}

TEST_F(CurlInternetHttp, BodyCutShortFailsTheRead) {
  auto session = internet_.OpenSession("NetUpdate", "");
  auto request = session->OpenUrl(server_.Url("/_/cut/20000/6000"));
  ASSERT_TRUE(request);
  std::string body;
  EXPECT_FALSE(ReadAll(*request, body));
  EXPECT_TRUE(body == PatternBody(6000));  // what arrived is delivered before the failure
  EXPECT_EQ(internet_.LastError(), ieConnectionAborted);
  std::size_t count = 1;
  char buffer[16];
  EXPECT_FALSE(request->Read(buffer, sizeof buffer, count));  // the failure sticks
  EXPECT_EQ(count, 0u);
}

TEST_F(CurlInternetHttp, StalledServerTimesOutAndIdleHandlerRunsWhileWaiting) {
  auto session = internet_.OpenSession("NetUpdate", "");
  int idleCalls = 0;
  session->SetIdleHandler([&] { ++idleCalls; });
  auto request = session->OpenUrl(server_.Url("/_/stall/3000/20"));
  ASSERT_TRUE(request);
  std::string body;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadAll(*request, body));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(body.size(), 3000u);  // what arrived before the silence is delivered
  EXPECT_EQ(internet_.LastError(), ieTimeout);
  EXPECT_GE(waited, 1400ms);
  EXPECT_LT(waited, 10s);
  // 1.5 s of waiting at a 50 ms wake interval.
  EXPECT_GE(idleCalls, 10);
}

TEST_F(CurlInternetHttp, RefusedConnectionAndBadAddresses) {
  auto session = internet_.OpenSession("NetUpdate", "");
  int closedPort = FreePort();
  EXPECT_FALSE(session->OpenUrl("http://127.0.0.1:" + std::to_string(closedPort) + "/x"));
  EXPECT_EQ(internet_.LastError(), ieCannotConnect);
  EXPECT_FALSE(session->OpenUrl("file:///etc/passwd"));
  EXPECT_EQ(internet_.LastError(), ieUnrecognizedScheme);
  EXPECT_FALSE(session->OpenUrl("http://127.0.0.1/a b"));
  EXPECT_EQ(internet_.LastError(), ieInvalidUrl);
  EXPECT_FALSE(internet_.ErrorText(ieCannotConnect).empty());
  EXPECT_TRUE(internet_.ErrorText(99999).empty());
}

class CurlInternetFtp : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_.Path() / "top.bin", PatternBody(10000));
    std::filesystem::create_directory(root_.Path() / "sub");
    WriteFile(root_.Path() / "sub" / "inner.txt", "inner\n");
    WriteFile(root_.Path() / "sub" / "top.bin", "shadow\n");
    server_ = std::make_unique<TFtpTestServer>(
        TFtpTestServer::TOptions{.Root = root_.Path(), .Users = {{"bob", "secret"}}});
    session_ = internet_.OpenSession("NetUpdate", "");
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

  TTempDir root_;
  std::unique_ptr<TFtpTestServer> server_;
  TCurlInternet internet_{FastOptions()};
  std::unique_ptr<IInternetSession> session_;
};

TEST_F(CurlInternetFtp, LoginsAndTransferModes) {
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
    auto session = internet_.OpenSession("NetUpdate", "");
    auto ftp = session->ConnectFtp("127.0.0.1", static_cast<uint16_t>(server_->Port()), c.user,
                                   c.password, c.passive);
    ASSERT_TRUE(ftp);
    EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
    EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));  // the connection is reused
  }
}

TEST_F(CurlInternetFtp, RefusedLoginGivesTheServersReply) {
  auto ftp = session_->ConnectFtp("127.0.0.1", static_cast<uint16_t>(server_->Port()),
                                  std::string("bob"), std::string("wrong"), true);
  EXPECT_FALSE(ftp);
  EXPECT_EQ(internet_.LastError(), ieExtendedError);
  uint32_t code = 0;
  std::string text;
  ASSERT_TRUE(internet_.LastResponseInfo(code, text));
  EXPECT_EQ(code, 530u);
  EXPECT_EQ(text, "530 Authentication failed.");
}

TEST_F(CurlInternetFtp, UnreachableServer) {
  int closedPort = FreePort();
  EXPECT_FALSE(session_->ConnectFtp("127.0.0.1", static_cast<uint16_t>(closedPort), std::nullopt,
                                    std::nullopt, true));
  EXPECT_EQ(internet_.LastError(), ieCannotConnect);
  uint32_t code = 0;
  std::string text;
  EXPECT_FALSE(internet_.LastResponseInfo(code, text));
  EXPECT_FALSE(session_->ConnectFtp("bad/host", 21, std::nullopt, std::nullopt, true));
}

TEST_F(CurlInternetFtp, CurrentDirectoryAndMissingFiles) {
  auto ftp = session_->ConnectFtp("127.0.0.1", static_cast<uint16_t>(server_->Port()), std::nullopt,
                                  std::nullopt, true);
  ASSERT_TRUE(ftp);
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "<not opened>");
  EXPECT_EQ(internet_.LastError(), ieExtendedError);
  uint32_t code = 0;
  std::string text;
  ASSERT_TRUE(internet_.LastResponseInfo(code, text));
  EXPECT_EQ(code, 550u);

  EXPECT_TRUE(ftp->SetCurrentDirectory("sub"));
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "inner\n");
  EXPECT_FALSE(ftp->SetCurrentDirectory("missing"));  // refused: stays in sub
  EXPECT_EQ(Fetch(*ftp, "top.bin"), "shadow\n");
  EXPECT_TRUE(ftp->SetCurrentDirectory("/"));
  EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
  EXPECT_TRUE(ftp->SetCurrentDirectory("/sub/"));
  EXPECT_EQ(Fetch(*ftp, "inner.txt"), "inner\n");
  EXPECT_TRUE(ftp->SetCurrentDirectory(".."));
  EXPECT_TRUE(Fetch(*ftp, "top.bin") == PatternBody(10000));
  EXPECT_FALSE(ftp->OpenFile(""));  // never a directory listing
}

TEST(CurlInternetProxy, NamedProxyAndTheEnvironmentsProxy) {
  THttpTestServer server;
  TProxyTestServer proxy;
  TCurlInternet internet(FastOptions());
  {
    // The named proxy takes everything, even what no_proxy (set by the test environment)
    // would exempt.
    TScopedEnv noProxy("no_proxy", "*");
    auto session = internet.OpenSession("NetUpdate", proxy.Address());
    auto request = session->OpenUrl(server.Url("/_/size/10?named"));
    ASSERT_TRUE(request);
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_EQ(body.size(), 10u);
  }
  {
    TScopedEnv noProxy("no_proxy", "");
    TScopedEnv noProxyUpper("NO_PROXY", "");
    TScopedEnv httpProxy("http_proxy", "http://" + proxy.Address());
    auto session = internet.OpenSession("NetUpdate", "");
    auto request = session->OpenUrl(server.Url("/_/size/10?preconfigured"));
    ASSERT_TRUE(request);
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
  }
  std::string log = proxy.Log();
  EXPECT_NE(log.find(server.Url("/_/size/10?named")), std::string::npos) << log;
  EXPECT_NE(log.find(server.Url("/_/size/10?preconfigured")), std::string::npos) << log;

  EXPECT_FALSE(internet.OpenSession("NetUpdate", "bad proxy"));
}

TEST(CurlInternetTls, CertificatesAreVerified) {
  TTempDir dir;
  auto made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", dir / "key.pem", "-out", dir / "cert.pem"});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  THttpTestServer server({.CertFile = dir.Path() / "cert.pem", .KeyFile = dir.Path() / "key.pem"});

  TCurlInternet untrusting(FastOptions());
  auto session = untrusting.OpenSession("NetUpdate", "");
  EXPECT_FALSE(session->OpenUrl(server.Url("/_/size/10")));
  EXPECT_EQ(untrusting.LastError(), ieInvalidCa);

  TInternetOptions options = FastOptions();
  options.CaFile = dir / "cert.pem";
  TCurlInternet trusting(options);
  auto trusted = trusting.OpenSession("NetUpdate", "");
  auto request = trusted->OpenUrl(server.Url("/_/size/10"));
  ASSERT_TRUE(request);
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_TRUE(body == PatternBody(10));
}

TEST(CurlInternetProxy, FtpGoesThroughTheNamedProxyAsATunnel) {
  TTempDir root;
  WriteFile(root.Path() / "f.txt", "via proxy\n");
  TFtpTestServer ftp({.Root = root.Path()});
  TProxyTestServer proxy;
  TCurlInternet internet(FastOptions());
  auto session = internet.OpenSession("NetUpdate", proxy.Address());
  auto connection = session->ConnectFtp("127.0.0.1", static_cast<uint16_t>(ftp.Port()),
                                        std::nullopt, std::nullopt, true);
  ASSERT_TRUE(connection) << internet.LastError();
  auto request = connection->OpenFile("f.txt");
  ASSERT_TRUE(request) << internet.LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body, "via proxy\n");
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(ftp.Port())), std::string::npos)
      << proxy.Log();
}

// A self-signed certificate for 127.0.0.1 in dir (cert.pem, key.pem).
void MakeCertificate(const TTempDir& dir) {
  auto made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", dir / "key.pem", "-out", dir / "cert.pem"});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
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

// The login is sent to the proxy as Proxy-Authorization (our HTTP server standing in as the
// proxy records it) and is never an Authorization.
TEST(CurlInternetProxy, TheLoginIsAProxyAuthorizationOnTheWire) {
  THttpTestServer proxy;
  TCurlInternet internet(FastOptions());
  auto session = internet.OpenSession("NetUpdate", "127.0.0.1:" + std::to_string(proxy.Port()));
  session->SetProxyLogin("agent", "s3cret");
  auto request = session->OpenUrl("http://origin.invalid/_/size/10");
  ASSERT_TRUE(request) << internet.LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body.size(), 10u);
  const std::string log = proxy.Requests();
  EXPECT_NE(log.find("GET http://origin.invalid/_/size/10 "), std::string::npos) << log;
  EXPECT_NE(log.find("\nProxy-Authorization: Basic YWdlbnQ6czNjcmV0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nAuthorization:"), std::string::npos) << log;
}

// Against a proxy that demands a login (tinyproxy with BasicAuth): refused without it, and with
// it every kind of transfer passes (plain HTTP, HTTPS and FTP through a CONNECT tunnel) while
// the servers behind it never see it.
TEST(CurlInternetProxy, AProxyThatDemandsALoginGetsItAndTheServersDoNot) {
  TTempDir dir;
  MakeCertificate(dir);
  THttpTestServer plain;
  THttpTestServer secure({.CertFile = dir.Path() / "cert.pem", .KeyFile = dir.Path() / "key.pem"});
  WriteFile(dir.Path() / "f.txt", "via proxy\n");
  TFtpTestServer ftp({.Root = dir.Path()});
  TProxyTestServer proxy({.User = "agent", .Password = "s3cret"});
  TInternetOptions options = FastOptions();
  options.CaFile = dir / "cert.pem";
  TCurlInternet internet(options);

  auto refused = internet.OpenSession("NetUpdate", proxy.Address());
  auto denied = refused->OpenUrl(plain.Url("/_/size/10"));
  ASSERT_TRUE(denied);
  uint32_t status = 0;
  ASSERT_TRUE(denied->QueryStatusCode(status));
  EXPECT_EQ(status, 407u);
  EXPECT_FALSE(refused->ConnectFtp("127.0.0.1", static_cast<uint16_t>(ftp.Port()), std::nullopt,
                                   std::nullopt, true));

  auto session = internet.OpenSession("NetUpdate", proxy.Address());
  session->SetProxyLogin("agent", "s3cret");
  for (const THttpTestServer* server : {&plain, &secure}) {
    auto request = session->OpenUrl(server->Url("/_/size/10"));
    ASSERT_TRUE(request) << server->Url("/") << " " << internet.LastError();
    ASSERT_TRUE(request->QueryStatusCode(status));
    EXPECT_EQ(status, 200u);
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_EQ(body.size(), 10u);
    const std::string log = server->Requests();
    EXPECT_NE(log.find("GET /_/size/10 "), std::string::npos) << log;
    for (const char* secret : {"Authorization", "s3cret", "YWdlbnQ6czNjcmV0"})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  }
  auto connection = session->ConnectFtp("127.0.0.1", static_cast<uint16_t>(ftp.Port()),
                                        std::nullopt, std::nullopt, true);
  ASSERT_TRUE(connection) << internet.LastError();
  auto file = connection->OpenFile("f.txt");
  ASSERT_TRUE(file) << internet.LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*file, body));
  EXPECT_EQ(body, "via proxy\n");
}

// A transfer that began on https is never handed to plain http by a redirection, also not
// after a detour; https to https and http to https are followed.
TEST(CurlInternetTls, RedirectionsFromHttpsToHttpAreRefused) {
  TTempDir dir;
  MakeCertificate(dir);
  THttpTestServer plain;
  THttpTestServer secure({.CertFile = dir.Path() / "cert.pem", .KeyFile = dir.Path() / "key.pem"});
  TInternetOptions options = FastOptions();
  options.CaFile = dir / "cert.pem";
  TCurlInternet internet(options);
  auto session = internet.OpenSession("NetUpdate", "");

  auto redirect = [](const THttpTestServer& from, const std::string& to) {
    return from.Url("/_/redirect/1?to=" + QueryEscape(to));
  };
  const std::string plainTarget = plain.Url("/_/size/10?reached");
  struct TRow {
    const char* name;
    std::string url;
    bool followed;
  };
  const TRow rows[] = {
      {"https to http", redirect(secure, plainTarget), false},
      {"https to HTTP in capitals", redirect(secure, "HTTP" + plainTarget.substr(4)), false},
      {"http to https to http", redirect(plain, redirect(secure, plainTarget)), false},
      {"https to https", redirect(secure, secure.Url("/_/size/10")), true},
      {"https, relative", secure.Url("/_/redirect/2?to=/_/size/10"), true},
      {"http to https", redirect(plain, secure.Url("/_/size/10")), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto request = session->OpenUrl(row.url);
    if (!row.followed) {
      EXPECT_FALSE(request);
      EXPECT_EQ(internet.LastError(), ieRedirectFailed);
      continue;
    }
    ASSERT_TRUE(request) << internet.LastError();
    std::string body;
    ASSERT_TRUE(ReadAll(*request, body));
    EXPECT_EQ(body.size(), 10u);
  }
  EXPECT_EQ(plain.Requests().find("GET /_/size/10?reached"), std::string::npos)
      << "the plain server was never asked for the target";
  // The session goes on after a refusal.
  EXPECT_TRUE(session->OpenUrl(secure.Url("/_/size/10")));
}

}  // namespace
}  // namespace zen::test
