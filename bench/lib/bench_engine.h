// The engine as the download benchmarks run it: a host that answers every box with OK, a
// connectivity that is always online and the POSIX services; plus the timing they print.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "netupdate/connection.h"
#include "netupdate/engine_access.h"
#include "netupdate/host.h"
#include "netupdate/netupdate.h"
#include "platform/connectivity.h"
#include "platform/posix/services.h"

namespace zenbench {

class TBenchHost : public zen::IHost {
 public:
  void ProcessMessages() override {}
  void Terminate() override {}
  bool Terminated() const override { return false; }
  int MessageDlg(const std::string&, zen::TMsgDlgType, zen::TMsgDlgButtons, int) override {
    return zen::mrOk;
  }
  bool ShowHTMLDialog(const std::string&) override { return false; }
};

class TAlwaysConnected : public zen::IConnectivity {
 public:
  bool IsConnected() override { return true; }
  bool Autodial(uint32_t) override { return true; }
  bool AutodialHangup() override { return true; }
};

// An engine on the benchmark host; set its UpdateType, URL and the rest before a download.
struct TBenchEngine {
  TBenchHost Host;
  TAlwaysConnected Connectivity;
  zen::TPosixServices Services;
  zen::TNetUpdate Engine;

  TBenchEngine()
      : Engine(zen::CompletePlatform({.Host = &Host, .Connectivity = &Connectivity},
                                     Services.Services())) {}
};

// User plus system CPU time of this process so far, in seconds.
inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens the engine's connection, downloads url into target (ending in '/') through
// DownloadFile, checked against check when given, and closes the connection. Sets seconds to
// the time of DownloadFile alone; says on stderr what failed. Returns the exit status.
inline int TimedDownload(zen::TNetUpdate& engine, const std::string& url, const std::string& target,
                         zen::TDownloadCheck* check, double& seconds) {
  zen::TRunConnection conn;
  if (zen::TEngineAccess::OpenInternetConnection(engine, conn) != zen::ooOpen) {
    std::fprintf(stderr, "cannot open the connection\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      zen::TEngineAccess::DownloadFile(engine, conn, url, target, false, nullptr, check);
  seconds = Since(start);
  zen::TEngineAccess::CloseInternetConnection(engine, conn, true);
  if (!ok) {
    const bool mismatch = check != nullptr && check->Mismatch;
    std::fprintf(stderr, "download failed%s\n", mismatch ? ": checksum mismatch" : "");
    return 1;
  }
  return 0;
}

}  // namespace zenbench
