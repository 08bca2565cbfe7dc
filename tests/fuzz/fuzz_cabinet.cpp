// Runs the cabinet extractor on arbitrary bytes: the bytes become a cabinet file in a private
// temporary directory and are extracted into a directory beside it, which is emptied after
// every input. The temporary directory goes when the process ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cabfdi/cabfdi.h"
#include "platform/posix/files.h"

namespace {

zen::TPosixFileSystem files;

// A plain buffer, so that it is still there when the exit handler runs.
char gWorkDir[4096];

void RemoveWorkDir() {
  std::error_code ec;
  std::filesystem::remove_all(gWorkDir, ec);
}

const char* WorkDir() {
  if (gWorkDir[0] == '\0') {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(gWorkDir, sizeof gWorkDir, "%s/fuzz-cabinet-XXXXXX",
                  base && *base ? base : "/tmp");
    if (mkdtemp(gWorkDir) == nullptr) {
      std::abort();
    }
    std::atexit(RemoveWorkDir);
  }
  return gWorkDir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path dir = WorkDir();
  const std::filesystem::path cabinet = dir / "input.cab";
  const std::filesystem::path target = dir / "out";
  {
    std::ofstream out(cabinet, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  int32_t result = zen::ExtractCabinet(files, cabinet.string(), target.string() + "/");
  if (result != 0 && result != -1) {
    std::abort();
  }
  std::error_code ec;
  std::filesystem::remove_all(target, ec);
  return 0;
}
