// bench_winarchives: the Windows build's archive services timed inside the process (so that
// Wine's start-up is not counted), best of ROUNDS, in MiB/s of output:
//   bench_winarchives szdd SRC DST ROUNDS   SzddExpandFile (lz32: LZOpenFile, LZCopy)
//   bench_winarchives cab CABINET DIR ROUNDS ExtractCabinet (cabinet.dll's FDI) into DIR
// Every round writes its output anew (DIR must exist; its files are replaced).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "cabfdi/cabfdi.h"
#include "platform/szdd.h"
#include "platform/win32/files.h"
#include "platform/win32/wide.h"

namespace {

using TClock = std::chrono::steady_clock;

// Bytes of the file at path; 0 when it cannot be read.
uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(zen::Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Bytes below a directory (one level: gcab cabinets of flat files).
uint64_t DirectorySize(const std::string& dir) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(zen::Utf8ToWide(dir + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      total += (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return total;
}

// Runs work rounds times; prints and returns the best MiB/s of output (0 when a round failed).
double Best(const char* what, int rounds, const std::function<bool()>& work,
            const std::function<uint64_t()>& outputBytes) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = TClock::now();
    if (!work()) {
      std::fprintf(stderr, "bench_winarchives: %s failed\n", what);
      return 0;
    }
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
  }
  const double mib = static_cast<double>(outputBytes()) / (1024.0 * 1024.0);
  std::printf("%s: %.1f MiB in %.3f s (best of %d): %.1f MiB/s\n", what, mib, best, rounds,
              mib / best);
  return mib / best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_winarchives szdd|cab SOURCE TARGET ROUNDS\n");
    return 2;
  }
  const std::string mode = argv[1], source = argv[2], target = argv[3];
  const int rounds = std::max(1, std::atoi(argv[4]));
  zen::TWin32FileSystem files;
  double speed = 0;
  if (mode == "szdd") {
    speed = Best(
        "SzddExpandFile (lz32)", rounds, [&] { return zen::SzddExpandFile(files, source, target); },
        [&] { return FileSize(target); });
  } else if (mode == "cab") {
    speed = Best(
        "ExtractCabinet (cabinet.dll FDI)", rounds,
        [&] { return zen::ExtractCabinet(files, source, target + "\\") == 0; },
        [&] { return DirectorySize(target); });
  } else {
    std::fprintf(stderr, "bench_winarchives: unknown mode %s\n", mode.c_str());
    return 2;
  }
  return speed > 0 ? 0 : 1;
}
