// The cases that every IInternet implementation passes against real servers on 127.0.0.1: what
// the engine relies on of OpenUrl, ConnectFtp, Read and the error state. internet_cases.cpp
// holds them; each build's test program compiles it and defines MakeInternetBench(), which
// names its implementation and the servers it runs against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/internet.h"

namespace zen::test {

// What the implementations do differently where both are right.
struct TInternetTraits {
  // What arrived of a body before the server fell silent is delivered before the timeout (the
  // system's client waits for whole blocks and loses a partial one with the transfer).
  bool DeliversWhatCameBeforeAStall = true;
  // The idle handler also runs while one read waits, not only between blocks.
  bool IdleWhileAReadWaits = true;
  // OpenUrlFrom and OpenFileFrom take up a transfer at an offset (ranges, REST).
  bool TakesUpTransfers = true;
};

// One build's implementation and its servers, all on 127.0.0.1:
// - an HTTP server (tests/servers/http_server.py) and the same over TLS with a self-signed
//   certificate that nothing trusts;
// - an FTP server with top.bin (PatternBody(10000)), sub/inner.txt ("inner\n") and sub/top.bin
//   ("shadow\n"), for anonymous and bob:secret;
// - tinyproxy demanding the Basic login agent:s3cret;
// - a port that nothing listens on.
class IInternetBench {
 public:
  virtual ~IInternetBench() = default;
  virtual std::unique_ptr<IInternet> MakeInternet(const TInternetOptions& options) = 0;
  virtual TInternetTraits Traits() const = 0;
  virtual std::string Http(const std::string& path) = 0;  // the server's URL + path
  virtual std::string Https(const std::string& path) = 0;
  virtual std::string HttpLog() = 0;  // per request: its lines and an empty line
  virtual std::string HttpsLog() = 0;
  virtual uint16_t FtpPort() = 0;
  virtual std::string Ftp(const std::string& path) = 0;
  virtual std::string LoginProxy() = 0;  // "127.0.0.1:<port>"
  virtual std::string ProxyLog() = 0;
  virtual std::string ClosedAddress() = 0;  // "127.0.0.1:<port>"
};

std::unique_ptr<IInternetBench> MakeInternetBench();

// The engine's timeouts, shortened for tests.
TInternetOptions FastOptions();

// Reads a request to its end in the engine's 4096-byte calls; false when a read failed. Every
// call but the last two must fill its buffer (the last is the end). Counts the calls.
bool ReadAll(IInternetRequest& request, std::string& body, int* reads = nullptr);

// text %-escaped for a query (letters, digits and "/.-_" stay).
std::string QueryEscape(const std::string& text);

}  // namespace zen::test
