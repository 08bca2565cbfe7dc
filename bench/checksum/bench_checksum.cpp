// The cost of a download's checksum and the speed of the engine's SHA-256.
//   bench_checksum download URL TARGET_DIR [SHA256 SIZE]
//       downloads URL over HTTP through DownloadFile (TEngineAccess), checked against SHA256 and
//       SIZE when given, and prints "<seconds> s cpu <seconds> s <bytes> bytes".
//   bench_checksum hash FILE BLOCK
//       hashes FILE with TSha256 in blocks of BLOCK bytes (the transfer reads 4096) and prints
//       "<seconds> s cpu <seconds> s <hex digest>".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/lib/bench_engine.h"
#include "trust/digest.h"

namespace {

using zenbench::CpuSeconds;
using zenbench::Since;

int Usage() {
  std::fprintf(stderr,
               "usage: bench_checksum download URL TARGET_DIR [SHA256 SIZE]\n"
               "       bench_checksum hash FILE BLOCK\n");
  return 2;
}

int Download(const std::string& url, std::string target, const char* sha256, const char* size) {
  zenbench::TBenchEngine bench;
  zen::TNetUpdate& engine = bench.Engine;
  engine.UpdateType = zen::httpUpdate;
  engine.URL = url;
  if (!target.empty() && target.back() != '/') target += '/';
  zen::TDownloadCheck check;
  if (sha256 != nullptr) {
    zen::TSha256Digest digest{};
    if (!zen::ParseHexDigest(sha256, digest)) return Usage();
    check.Sha256 = digest;
    check.Size = std::stoull(size);
  }
  int32_t last = 0;
  engine.OnFileProgress = [&](zen::TNetUpdate&, const std::string&, int32_t pos, int32_t) {
    last = pos;
  };
  double seconds = 0;
  if (const int status = zenbench::TimedDownload(engine, url, target,
                                                 sha256 != nullptr ? &check : nullptr, seconds);
      status != 0) {
    return status;
  }
  std::printf("%.3f s cpu %.2f s %d bytes\n", seconds, CpuSeconds(), last);
  return 0;
}

int Hash(const char* path, std::size_t block) {
  std::ifstream in(path, std::ios::binary);
  if (!in || block == 0) return Usage();
  std::vector<char> buffer(block);
  zen::TSha256 hasher;
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  while (in.read(buffer.data(), static_cast<std::streamsize>(block)) || in.gcount() > 0) {
    hasher.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  const std::string hex = zen::HexDigest(hasher.Final());
  std::printf("%.3f s cpu %.2f s %s\n", Since(start), CpuSeconds() - cpuStart, hex.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "download" && (argc == 4 || argc == 6)) {
    return Download(argv[2], argv[3], argc == 6 ? argv[4] : nullptr, argc == 6 ? argv[5] : nullptr);
  }
  if (mode == "hash" && argc == 4) return Hash(argv[2], std::stoul(argv[3]));
  return Usage();
}
