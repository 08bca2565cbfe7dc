// Real servers on 127.0.0.1 for tests: our HTTP server (http_server.py), an FTP server
// (ftp_server.py on pyftpdlib) and an HTTP proxy (tinyproxy). Each object starts its server on
// a free port in its constructor, waits until it accepts connections, and stops it in its
// destructor. Construction throws std::runtime_error when the server cannot be started.
//
// Link the library zen_test_servers. The HTTP server's routes are documented at the top of
// http_server.py (exact-size bodies, missing length, status codes, redirections, cut and
// stalled bodies, a request log) and it serves files from the root directory it is given.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zen::test {

// A port on 127.0.0.1 that was free a moment ago (for servers that cannot bind port 0).
int FreePort();

class THttpTestServer {
 public:
  struct TOptions {
    std::filesystem::path Root;      // files served at "/" + relative path; empty: none
    std::filesystem::path CertFile;  // with KeyFile: serve HTTPS instead of HTTP
    std::filesystem::path KeyFile;
  };
  THttpTestServer();
  explicit THttpTestServer(const TOptions& options);
  ~THttpTestServer();
  THttpTestServer(const THttpTestServer&) = delete;
  THttpTestServer& operator=(const THttpTestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path (https:// when TLS is on); path starts with "/".
  std::string Url(const std::string& path) const;
  // The request log: per request its request line, its header lines and an empty line.
  std::string Requests() const;

 private:
  TTempDir dir_;
  std::unique_ptr<TChild> child_;
  int port_ = 0;
  bool tls_ = false;
};

class TFtpTestServer {
 public:
  struct TOptions {
    std::filesystem::path Root;                              // home of every user
    std::vector<std::pair<std::string, std::string>> Users;  // named logins (read-write)
    bool Anonymous = true;                                   // anonymous login (read-only)
  };
  explicit TFtpTestServer(const TOptions& options);
  ~TFtpTestServer();
  TFtpTestServer(const TFtpTestServer&) = delete;
  TFtpTestServer& operator=(const TFtpTestServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;  // "ftp://127.0.0.1:<port>" + path

 private:
  std::unique_ptr<TChild> child_;
  int port_ = 0;
};

// tinyproxy with a generated configuration that allows 127.0.0.1 only.
class TProxyTestServer {
 public:
  struct TOptions {
    // With a user: every request needs this Basic login (tinyproxy's BasicAuth), a CONNECT
    // included; without one tinyproxy answers 407. The login is not forwarded.
    std::string User;
    std::string Password;
  };
  TProxyTestServer();
  explicit TProxyTestServer(const TOptions& options);
  ~TProxyTestServer();
  TProxyTestServer(const TProxyTestServer&) = delete;
  TProxyTestServer& operator=(const TProxyTestServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const;  // "127.0.0.1:<port>"
  // tinyproxy's log; every request it forwarded appears as "Request ...: GET <url> ...".
  std::string Log() const;

 private:
  TTempDir dir_;
  std::unique_ptr<TChild> child_;
  int port_ = 0;
};

}  // namespace zen::test
