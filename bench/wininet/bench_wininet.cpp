// Reads one HTTP address to its end, alternately through TWinInetInternet in the engine's
// 4096-byte Read calls and through a bare WinInet reader (InternetOpenUrl, 64 KiB
// InternetReadFile calls), and prints each run's MiB/s and the ratio of the medians.
// Usage: bench_wininet URL [ROUNDS]
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/internet.h"
#include "platform/win32/wide.h"

namespace {

using TClock = std::chrono::steady_clock;

// Bytes read through the session layer, 4096 at a time; 0 on failure.
uint64_t ReadThroughSession(const std::string& url) {
  zen::TWinInetInternet internet;
  auto session = internet.OpenSession("NetUpdate", "");
  if (!session) return 0;
  auto request = session->OpenUrl(url);
  if (!request) return 0;
  char buffer[4096];
  uint64_t total = 0;
  for (;;) {
    std::size_t count = 0;
    if (!request->Read(buffer, sizeof buffer, count)) return 0;
    if (count == 0) return total;
    total += count;
  }
}

// Bytes read with the system's calls alone, 64 KiB at a time; 0 on failure.
uint64_t ReadBare(const std::string& url) {
  HINTERNET root = InternetOpenW(L"NetUpdate", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (root == nullptr) return 0;
  HINTERNET request = InternetOpenUrlW(
      root, zen::Utf8ToWide(url).c_str(), nullptr, 0,
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0);
  uint64_t total = 0;
  if (request != nullptr) {
    std::vector<char> buffer(64 * 1024);
    DWORD got = 0;
    while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got) &&
           got > 0) {
      total += got;
    }
    InternetCloseHandle(request);
  }
  InternetCloseHandle(root);
  return total;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_wininet URL [ROUNDS]\n");
    return 2;
  }
  const std::string url = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<double> session, bare;
  for (int round = 0; round < rounds; ++round) {
    for (bool throughSession : {false, true}) {
      const auto start = TClock::now();
      const uint64_t bytes = throughSession ? ReadThroughSession(url) : ReadBare(url);
      const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
      if (bytes == 0) {
        std::fprintf(stderr, "bench_wininet: reading %s failed\n", url.c_str());
        return 1;
      }
      const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
      (throughSession ? session : bare).push_back(mib / seconds);
      std::printf(
          "%-34s %8.1f MiB in %6.2f s: %7.1f MiB/s\n",
          throughSession ? "TWinInetInternet, 4096-byte reads" : "bare WinInet, 64 KiB reads", mib,
          seconds, mib / seconds);
    }
  }
  std::printf("median MiB/s: session %.1f, bare %.1f; ratio %.2f\n", Median(session), Median(bare),
              Median(session) / Median(bare));
  return 0;
}
