// TWinInetInternet against real servers on 127.0.0.1: the cases of every implementation
// (tests/transfer/internet_cases.cpp) against our HTTP(S) and FTP servers and tinyproxy, started
// for the whole run by loopback_servers.py (CTest fixture), whose ports and logs are read from
// the file it writes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/win32/internet.h"
#include "tests/support/test_support.h"
#include "tests/transfer/internet_cases.h"
#include "tests/win32/loopback_servers.h"

namespace zen::test {

std::string LoopbackValue(const std::string& name) {
  std::map<std::string, std::string> values;
  std::istringstream in(ReadFile(ZEN_LOOPBACK_SERVERS));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  auto it = values.find(name);
  if (it == values.end()) throw std::runtime_error("no " + name + " in the servers' file");
  return it->second;
}

namespace {

class TLoopbackBench final : public IInternetBench {
 public:
  std::unique_ptr<IInternet> MakeInternet(const TInternetOptions& options) override {
    return std::make_unique<TWinInetInternet>(options);
  }
  // The system's client reads whole blocks and calls back only between them.
  TInternetTraits Traits() const override {
    return {.DeliversWhatCameBeforeAStall = false, .IdleWhileAReadWaits = false};
  }
  std::string Http(const std::string& path) override { return "http://" + Address("http") + path; }
  std::string Https(const std::string& path) override {
    return "https://" + Address("https") + path;
  }
  std::string HttpLog() override { return ReadFile(Get("http_log")); }
  std::string HttpsLog() override { return ReadFile(Get("https_log")); }
  uint16_t FtpPort() override { return static_cast<uint16_t>(std::stoi(Get("ftp"))); }
  std::string Ftp(const std::string& path) override { return "ftp://" + Address("ftp") + path; }
  std::string LoginProxy() override { return Address("proxy"); }
  std::string ProxyLog() override { return ReadFile(Get("proxy_log")); }
  std::string ClosedAddress() override { return Address("closed"); }

 private:
  static std::string Get(const std::string& name) { return LoopbackValue(name); }
  static std::string Address(const std::string& name) { return "127.0.0.1:" + Get(name); }
};

}  // namespace

std::unique_ptr<IInternetBench> MakeInternetBench() {
  return std::make_unique<TLoopbackBench>();
}

}  // namespace zen::test
