/*
 * Runs the HTTP, FTP and proxy servers that tests talk to, each as a child process reached at
 * 127.0.0.1. The two Python servers report their own port on their first output line, which the
 * constructor waits for; tinyproxy is told a port from FreePort and is polled until it accepts a
 * connection. A constructor that returns therefore leaves a port ready for building addresses, and
 * one whose server does not start throws. The HTTP and proxy logs are files under dir_, read
 * afresh at each call.
 */
#include "tests/servers/test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zen::test {
namespace {

const char* const kPython = "/usr/bin/python3";  // Debian's, which has pyftpdlib

std::string Script(const char* name) {
  return std::string(ZEN_TEST_SERVERS_DIR) + "/" + name;
}

// The first line of a server is "PORT <n>".
int ReadPort(TChild& child, const std::string& what) {
  bool ok = false;
  std::string line = child.ReadLine(ok, 20000);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (!ok || line.rfind("PORT ", 0) != 0) {
    throw std::runtime_error(what + " did not start (first line: '" + line + "')");
  }
  // Skips the five characters of the prefix: "PORT 40123" gives 40123. Without digits after it,
  // stoi throws.
  return std::stoi(line.substr(5));
}

// Tells whether something listens on the port by connecting and closing again at once. No data is
// sent, and failing to get a socket also counts as false.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname. The port is not reserved after the return, so a caller must cope with somebody else
// taking it first.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  // The socket has to be closed before the port is handed out, or the server meant to use it could
  // not bind.
  close(fd);
  return ntohs(addr.sin_port);
}

THttpTestServer::THttpTestServer() : THttpTestServer(TOptions{}) {}

THttpTestServer::THttpTestServer(const TOptions& options) {
  std::vector<std::string> argv = {kPython, Script("http_server.py"), "--log",
                                   dir_ / "requests.log"};
  if (!options.Root.empty()) {
    argv.push_back("--root");
    argv.push_back(options.Root.string());
  }
  // CertFile alone decides on TLS; KeyFile is passed along with it and has to be set too. tls_
  // then makes Url write https.
  if (!options.CertFile.empty()) {
    argv.push_back("--tls");
    argv.push_back(options.CertFile.string());
    argv.push_back(options.KeyFile.string());
    tls_ = true;
  }
  child_ = std::make_unique<TChild>(argv);
  port_ = ReadPort(*child_, "http_server.py");
}

THttpTestServer::~THttpTestServer() = default;

std::string THttpTestServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns the whole log so far, not just what is new since the last call, and an empty string
// while there is no log file.
std::string THttpTestServer::Requests() const {
  std::error_code ec;
  if (!std::filesystem::exists(dir_ / "requests.log", ec)) return {};
  return ReadFile(dir_ / "requests.log");
}

TFtpTestServer::TFtpTestServer(const TOptions& options) {
  std::vector<std::string> argv = {kPython, Script("ftp_server.py"), "--root",
                                   options.Root.string()};
  // Each user becomes one argument pair, such as --user and joe:secret.
  for (const auto& [name, password] : options.Users) {
    argv.push_back("--user");
    argv.push_back(name + ":" + password);
  }
  if (!options.Anonymous) argv.push_back("--no-anonymous");
  child_ = std::make_unique<TChild>(argv);
  port_ = ReadPort(*child_, "ftp_server.py");
}

TFtpTestServer::~TFtpTestServer() = default;

std::string TFtpTestServer::Url(const std::string& path) const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

TProxyTestServer::TProxyTestServer() : TProxyTestServer(TOptions{}) {}

TProxyTestServer::TProxyTestServer(const TOptions& options) {
  // Without a user the line is left out and a password on its own has no effect. With one, the
  // line brings its own newline, as it is added to the end of the configuration.
  const std::string login =
      options.User.empty() ? "" : "BasicAuth " + options.User + " " + options.Password + "\n";
  // tinyproxy cannot bind port 0; a port that is taken between FreePort and the start makes
  // the start fail, and we try again with another.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    // Written anew on every attempt, because the port in it changes.
    WriteFile(dir_ / "tinyproxy.conf", "Port " + std::to_string(port_) +
                                           "\n"
                                           "Listen 127.0.0.1\n"
                                           "Timeout 30\n"
                                           "LogFile \"" +
                                           (dir_ / "tinyproxy.log") +
                                           "\"\n"
                                           "LogLevel Info\n"
                                           "MaxClients 20\n"
                                           "Allow 127.0.0.1\n"
                                           "DisableViaHeader Yes\n" +
                                           login);
    // The -d option keeps tinyproxy in the foreground, so the child held here is the server itself
    // and not a parent that exits at once.
    child_ = std::make_unique<TChild>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir_ / "tinyproxy.conf"});
    // Each attempt may take 10 seconds, so five failed ones take about 50 seconds before the
    // throw.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child_.reset();
  }
  throw std::runtime_error("tinyproxy did not start");
}

TProxyTestServer::~TProxyTestServer() = default;

std::string TProxyTestServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string TProxyTestServer::Log() const {
  std::error_code ec;
  if (!std::filesystem::exists(dir_ / "tinyproxy.log", ec)) return {};
  return ReadFile(dir_ / "tinyproxy.log");
}

}  // namespace zen::test
