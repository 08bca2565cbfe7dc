// Downloads one file through the engine's DownloadFile (TEngineAccess) and prints the time, the
// throughput and the peak resident memory of the process, as one line:
//   <mode> <bytes> bytes <seconds> s <MiB/s> MiB/s peak <KiB> KiB cpu <seconds> s (...)
// Usage: bench_transfer http URL TARGET_DIR
//        bench_transfer ftp HOST PORT FILE TARGET_DIR
// The progress handler formats the byte count for display on every block, as a front end
// would, so that its cost is part of the figure.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "bench/lib/bench_engine.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_transfer http URL TARGET_DIR\n"
               "       bench_transfer ftp HOST PORT FILE TARGET_DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  zenbench::TBenchEngine bench;
  zen::TNetUpdate& engine = bench.Engine;

  std::string url;
  std::string target;
  if (mode == "http" && argc == 4) {
    engine.UpdateType = zen::httpUpdate;
    engine.URL = url = argv[2];
    target = argv[3];
  } else if (mode == "ftp" && argc == 6) {
    engine.UpdateType = zen::ftpUpdate;
    engine.Host = argv[2];
    engine.Port = std::stoi(argv[3]);
    engine.FTPPassive = true;
    engine.URL = url = argv[4];
    target = argv[5];
  } else {
    return Usage();
  }
  if (!target.empty() && target.back() != '/') target += '/';

  char shown[64] = "";
  long long blocks = 0;
  int32_t last = 0;
  engine.OnFileProgress = [&](zen::TNetUpdate&, const std::string&, int32_t pos, int32_t size) {
    // What a progress display does: format the count for a label.
    std::snprintf(shown, sizeof shown, "%.1f of %.1f MiB", pos / 1048576.0, size / 1048576.0);
    ++blocks;
    last = pos;
  };

  double seconds = 0;
  if (const int status = zenbench::TimedDownload(engine, url, target, nullptr, seconds);
      status != 0) {
    return status;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double mib = last / 1048576.0;
  double cpu = zenbench::CpuSeconds();
  std::printf(
      "%s %d bytes %.3f s %.1f MiB/s peak %ld KiB cpu %.2f s (%lld progress events, last "
      "\"%s\")\n",
      mode.c_str(), last, seconds, mib / seconds, usage.ru_maxrss, cpu, blocks, shown);
  return 0;
}
