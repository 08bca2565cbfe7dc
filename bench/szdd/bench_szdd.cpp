// bench_szdd: timings for bench/szdd/run.sh.
//   bench_szdd expand SRC DST ROUNDS      best time of SzddExpandFile and of libmspack's
//                                          expansion on the same file, in MiB/s of output
//   bench_szdd compress IN OUT ROUNDS     best time of SzddCompress, MiB/s of input, and ratio
//   bench_szdd restart UPDATE MARKER_DIR ROUNDS
//                                          time from the end of the process the self-updater
//                                          waits for to the restarted application's start (its
//                                          marker file)
#include <mspack.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/posix/files.h"
#include "platform/process.h"
#include "platform/szdd.h"

extern char** environ;

namespace {

zen::TPosixFileSystem files;

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point a, TClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double FileMiB(const std::string& path) {
  return static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

int Expand(const std::string& src, const std::string& dst, int rounds) {
  double ours = 1e9;
  double lib = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = TClock::now();
    if (!zen::SzddExpandFile(files, src, dst)) {
      std::cerr << "SzddExpandFile failed\n";
      return 1;
    }
    ours = std::min(ours, Seconds(t0, TClock::now()));
    std::filesystem::remove(dst);

    msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
    t0 = TClock::now();
    const int rc = d->decompress(d, const_cast<char*>(src.c_str()), const_cast<char*>(dst.c_str()));
    lib = std::min(lib, Seconds(t0, TClock::now()));
    mspack_destroy_szdd_decompressor(d);
    if (rc != MSPACK_ERR_OK) {
      std::cerr << "libmspack failed\n";
      return 1;
    }
  }
  const double mib = FileMiB(dst);
  std::filesystem::remove(dst);
  std::printf("expand %.1f MiB: SzddExpandFile %.1f MiB/s, libmspack %.1f MiB/s, ratio %.2f\n", mib,
              mib / ours, mib / lib, lib / ours);
  return 0;
}

int Compress(const std::string& in, const std::string& out, int rounds) {
  const std::string data = ReadAll(in);
  std::string packed;
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = TClock::now();
    packed = zen::SzddCompress(data, 0);
    best = std::min(best, Seconds(t0, TClock::now()));
  }
  std::ofstream(out, std::ios::binary) << packed;
  const double mib = static_cast<double>(data.size()) / (1024.0 * 1024.0);
  std::printf("compress %.1f MiB: SzddCompress %.2f MiB/s, %zu bytes (%.1f %%)\n", mib, mib / best,
              packed.size(),
              100.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size()));
  return 0;
}

int Restart(const std::string& update, const std::string& dir, int rounds) {
  // A stand-in launcher (sleep) is started, the self-updater is told to wait for it, and the
  // clock runs from the moment the launcher has ended to the restarted application's marker
  // (touch creates it as it starts).
  double best = 1e9;
  double total = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::string marker = dir + "/marker" + std::to_string(i);
    pid_t launcher = -1;
    char sleepPath[] = "/bin/sleep";
    char duration[] = "0.2";
    char* launcherArgs[] = {sleepPath, duration, nullptr};
    if (posix_spawn(&launcher, sleepPath, nullptr, nullptr, launcherArgs, environ) != 0) {
      return 1;
    }
    if (!zen::StartProgram({update, std::to_string(launcher), "/usr/bin/touch " + marker})) {
      std::cerr << "cannot start " << update << "\n";
      return 1;
    }
    int status = 0;
    ::waitpid(launcher, &status, 0);
    const auto t0 = TClock::now();
    while (!std::filesystem::exists(marker)) {
      if (Seconds(t0, TClock::now()) > 10) {
        std::cerr << "no restart\n";
        return 1;
      }
      ::usleep(100);
    }
    const double s = Seconds(t0, TClock::now());
    best = std::min(best, s);
    total += s;
  }
  std::printf(
      "self-updater, launcher ended to application restarted: best %.2f ms, mean %.2f ms "
      "over %d runs\n",
      best * 1000, total / rounds * 1000, rounds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5) {
    const std::string mode = argv[1];
    const int rounds = std::max(1, std::atoi(argv[4]));
    if (mode == "expand") return Expand(argv[2], argv[3], rounds);
    if (mode == "compress") return Compress(argv[2], argv[3], rounds);
    if (mode == "restart") return Restart(argv[2], argv[3], rounds);
  }
  std::cerr << "usage: bench_szdd expand|compress|restart ARGS ROUNDS\n";
  return 2;
}
