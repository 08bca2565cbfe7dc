// Extracts one cabinet with ExtractCabinet and prints the time it took.
// Usage: bench_cab CABINET TARGET_DIR
#include <chrono>
#include <cstdio>
#include <string>

#include "cabfdi/cabfdi.h"
#include "platform/posix/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_cab CABINET TARGET_DIR\n");
    return 2;
  }
  zen::TPosixFileSystem files;
  auto start = std::chrono::steady_clock::now();
  int32_t result = zen::ExtractCabinet(files, argv[1], std::string(argv[2]) + "/");
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return result == 0 ? 0 : 1;
}
