// The curl session layer against real servers on 127.0.0.1: the cases of every implementation
// (internet_cases.cpp) against servers of each test's own, and what only libcurl does here
// (proxies from the environment, FTP through a proxy, certificates of our own choosing).
#include <gtest/gtest.h>

#include "platform/posix/curl_internet.h"
#include "tests/servers/test_servers.h"
#include "tests/transfer/internet_cases.h"

namespace zen::test {
namespace {

using namespace std::chrono_literals;

// A self-signed certificate for 127.0.0.1 in dir (cert.pem, key.pem).
void MakeCertificate(const TTempDir& dir) {
  // The key stays without a passphrase (-nodes), so a server can load it with nobody to ask. The
  // address stands in subjectAltName because a client that connects to an IP address matches it
  // against that field. Being self-signed, cert.pem is its own issuer, which lets tests hand the
  // same file to a client as its CaFile.
  auto made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", dir / "key.pem", "-out", dir / "cert.pem"});
  // ASSERT_EQ returns from this function only, which is why it returns void; the caller runs on
  // after a failure.
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
}

// libcurl against servers of the test's own, each started when a case first needs it.
class TCurlBench final : public IInternetBench {
 public:
  std::unique_ptr<IInternet> MakeInternet(const TInternetOptions& options) override {
    return std::make_unique<TCurlInternet>(options);
  }
  // The defaults are all true, so the shared cases hold libcurl to the full behaviour: partial
  // data before a stall, idling during a read, and transfers taken up at an offset.
  TInternetTraits Traits() const override { return {}; }
  std::string Http(const std::string& path) override { return Plain().Url(path); }
  std::string Https(const std::string& path) override { return Secure().Url(path); }
  std::string HttpLog() override { return Plain().Requests(); }
  std::string HttpsLog() override { return Secure().Requests(); }
  uint16_t FtpPort() override { return static_cast<uint16_t>(FtpServer().Port()); }
  std::string Ftp(const std::string& path) override { return FtpServer().Url(path); }
  std::string LoginProxy() override { return Proxy().Address(); }
  std::string ProxyLog() override { return Proxy().Log(); }
  // The port is picked anew on each call, so two calls may name different addresses; a case that
  // needs the same one twice must keep the string.
  std::string ClosedAddress() override { return "127.0.0.1:" + std::to_string(FreePort()); }

 private:
  // The accessors start a server on first use and then keep it until the bench goes, so URLs and
  // logs within one test belong to the same server. Asking for a log first also starts one.
  THttpTestServer& Plain() {
    if (!plain_) plain_ = std::make_unique<THttpTestServer>();
    return *plain_;
  }
  THttpTestServer& Secure() {
    if (!secure_) {
      // The files must exist before the server is given their paths. Making them here spares cases
      // without TLS the openssl run.
      MakeCertificate(dir_);
      secure_ = std::make_unique<THttpTestServer>(THttpTestServer::TOptions{
          .CertFile = dir_.Path() / "cert.pem", .KeyFile = dir_.Path() / "key.pem"});
    }
    return *secure_;
  }
  TFtpTestServer& FtpServer() {
    if (!ftp_) {
      // A directory below dir_ keeps cert.pem and key.pem, which may lie beside it, out of what
      // the FTP server offers.
      const auto root = dir_.Path() / "ftp";
      std::filesystem::create_directories(root / "sub");
      WriteFile(root / "top.bin", PatternBody(10000));
      WriteFile(root / "sub" / "inner.txt", "inner\n");
      // The same name as the file above with other contents: 7 bytes instead of 10000 tell a case
      // which directory a transfer really read from.
      WriteFile(root / "sub" / "top.bin", "shadow\n");
      ftp_ = std::make_unique<TFtpTestServer>(
          TFtpTestServer::TOptions{.Root = root, .Users = {{"bob", "secret"}}});
    }
    return *ftp_;
  }
  TProxyTestServer& Proxy() {
    if (!proxy_) {
      proxy_ = std::make_unique<TProxyTestServer>(
          TProxyTestServer::TOptions{.User = "agent", .Password = "s3cret"});
    }
    return *proxy_;
  }

  // Declared before the servers, so it is destroyed after them and their files outlive them.
  TTempDir dir_;
  std::unique_ptr<THttpTestServer> plain_, secure_;
  std::unique_ptr<TFtpTestServer> ftp_;
  std::unique_ptr<TProxyTestServer> proxy_;
};

}  // namespace

// This has to stand outside the unnamed namespace, since internet_cases.cpp is compiled separately
// and links to it; TCurlBench itself can stay local.
std::unique_ptr<IInternetBench> MakeInternetBench() {
  return std::make_unique<TCurlBench>();
}

namespace {

// f.txt ("via proxy\n") of the FTP server, fetched anonymously through the session's proxy.
void ExpectFtpFileThrough(TCurlInternet& internet, IInternetSession& session,
                          const TFtpTestServer& ftp) {
  auto connection = session.ConnectFtp("127.0.0.1", static_cast<uint16_t>(ftp.Port()), std::nullopt,
                                       std::nullopt, true);
  ASSERT_TRUE(connection) << internet.LastError();
  auto file = connection->OpenFile("f.txt");
  ASSERT_TRUE(file) << internet.LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*file, body));
  EXPECT_EQ(body, "via proxy\n");
}

// The server could also be reached directly, so a good body proves nothing about the route. Only
// the proxy's log does, and the different queries (?named, ?preconfigured) tell the two requests
// apart in it.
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
    // Both spellings are set because libcurl reads either one, and an exemption left in one of
    // them could keep the request from the proxy.
    TScopedEnv noProxy("no_proxy", "");
    TScopedEnv noProxyUpper("NO_PROXY", "");
    // The name must be in lower case: libcurl ignores HTTP_PROXY in capitals.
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

  // A malformed proxy already fails when the session is opened, not at its first request.
  EXPECT_FALSE(internet.OpenSession("NetUpdate", "bad proxy"));
}

TEST(CurlInternetTls, CertificatesAreVerified) {
  TTempDir dir;
  MakeCertificate(dir);
  THttpTestServer server({.CertFile = dir.Path() / "cert.pem", .KeyFile = dir.Path() / "key.pem"});

  TCurlInternet untrusting(FastOptions());
  auto session = untrusting.OpenSession("NetUpdate", "");
  // The handshake fails before there is any response, so OpenUrl itself gives null and there is no
  // request to read.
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
  // Compared inside EXPECT_TRUE so that a failure does not print the bytes.
  EXPECT_TRUE(body == PatternBody(10));
}

TEST(CurlInternetProxy, FtpGoesThroughTheNamedProxyAsATunnel) {
  TTempDir root;
  WriteFile(root.Path() / "f.txt", "via proxy\n");
  TFtpTestServer ftp({.Root = root.Path()});
  TProxyTestServer proxy;
  TCurlInternet internet(FastOptions());
  auto session = internet.OpenSession("NetUpdate", proxy.Address());
  ExpectFtpFileThrough(internet, *session, ftp);
  // Only the control connection's port is known here; data connections use ports of their own.
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(ftp.Port())), std::string::npos)
      << proxy.Log();
}

// The login is sent to the proxy as Proxy-Authorization (our HTTP server standing in as the
// proxy records it) and is never an Authorization.
TEST(CurlInternetProxy, TheLoginIsAProxyAuthorizationOnTheWire) {
  THttpTestServer proxy;
  TCurlInternet internet(FastOptions());
  auto session = internet.OpenSession("NetUpdate", "127.0.0.1:" + std::to_string(proxy.Port()));
  session->SetProxyLogin("agent", "s3cret");
  // Names under .invalid never resolve, so an answer can only have come by way of the proxy.
  auto request = session->OpenUrl("http://origin.invalid/_/size/10");
  ASSERT_TRUE(request) << internet.LastError();
  std::string body;
  ASSERT_TRUE(ReadAll(*request, body));
  EXPECT_EQ(body.size(), 10u);
  const std::string log = proxy.Requests();
  EXPECT_NE(log.find("GET http://origin.invalid/_/size/10 "), std::string::npos) << log;
  EXPECT_NE(log.find("\nProxy-Authorization: Basic YWlbavA7rzTjxhB0\n"), std::string::npos) << log;
  // The leading line break matters: without it the search would also find the tail of
  // "Proxy-Authorization:".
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
  // For plain HTTP the proxy's refusal is itself a response, so the request opens and carries the
  // status 407. FTP needs a tunnel first; when that is refused, ConnectFtp below has nothing to
  // return.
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
    // Checked first, so that the searches below cannot pass merely because the log is empty.
    EXPECT_NE(log.find("GET /_/size/10 "), std::string::npos) << log;
    // "Authorization" also matches inside "Proxy-Authorization", so this one word rules out both
    // headers.
    for (const char* secret : {"Authorization", "s3cret", "YWlbavA7rzTjxhB0"})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
  }
  ExpectFtpFileThrough(internet, *session, ftp);
}

// A transfer that began on https is never handed to plain http by a redirection, also not
// after a detour; https to https and http to https are followed.
TEST(CurlInternetTls, RedirectionsFromHttpsToHttpAreRefused) {
  TTempDir dir;
  MakeCertificate(dir);
  THttpTestServer plain;
  THttpTestServer secure({.CertFile = dir.Path() / "cert.pem", .KeyFile = dir.Path() / "key.pem"});
  TInternetOptions options = FastOptions();
  // Without the CA, the rows that reach the secure server would fail on its certificate and never
  // test the redirection.
  options.CaFile = dir / "cert.pem";
  TCurlInternet internet(options);
  auto session = internet.OpenSession("NetUpdate", "");

  // The target is escaped to travel as a single query value. Nested calls escape it once per
  // level: the "?" of the target becomes %3F, then %253F, and each redirecting server takes one
  // layer off.
  auto redirect = [](const THttpTestServer& from, const std::string& to) {
    return from.Url("/_/redirect/1?to=" + QueryEscape(to));
  };
  const std::string plainTarget = plain.Url("/_/size/10?reached");
  struct TRow {
    const char* name;
    std::string url;
    bool followed;
  };
  // The capitals row replaces the first 4 characters, "http", to catch a comparison of schemes
  // that minds case. The third row starts on http, so looking only at the first and last address
  // would let it pass; the step from https down has to be noticed on the way.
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
  // One search covers the three refused rows. Redirect requests cannot match by accident, as their
  // lines begin with /_/redirect/ and hold the target escaped.
  EXPECT_EQ(plain.Requests().find("GET /_/size/10?reached"), std::string::npos)
      << "the plain server was never asked for the target";
  // The session goes on after a refusal.
  EXPECT_TRUE(session->OpenUrl(secure.Url("/_/size/10")));
}

}  // namespace
}  // namespace zen::test
