// The helpers of test_support.h that the Windows build's tests use (files, directories, the
// environment), on the system's own functions. Child processes and displays are POSIX only.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace zen::test {
namespace fs = std::filesystem;

TTempDir::TTempDir() {
  wchar_t base[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, base) == 0) throw std::runtime_error("GetTempPath failed");
  std::random_device seed;
  std::mt19937 gen(seed() ^ GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::path(base) / ("zen-test-" + std::to_string(gen()));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TTempDir::~TTempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TScopedEnv::TScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name.c_str());
  had_ = old != nullptr;
  if (old) old_ = old;
  _putenv_s(name.c_str(), value.c_str());
}
TScopedEnv::~TScopedEnv() {
  // An empty value removes the variable.
  _putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
}

}  // namespace zen::test
