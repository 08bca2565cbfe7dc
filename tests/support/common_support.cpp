// The helpers of test_support.h that need nothing of the system: file contents, random bytes,
// the current directory (std::filesystem), the trees CTest names. Both builds' test support links
// this file.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/test_support.h"

namespace zen::test {
namespace fs = std::filesystem;

// Binary mode keeps every byte, "\r\n" included, the same on both systems. An empty file gives an
// empty string; only a failed open throws.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held. The stream closes on return, so a program started afterwards reads
// the new contents.
void WriteFile(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << contents;
}

std::vector<std::string> DirectoryNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // u8string gives UTF-8 on Windows too, where a path holds wide characters; the copy only turns
    // char8_t into char.
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // directory_iterator promises no order, so sorting makes the result comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": an inner empty line counts, the final line end adds none. A
  // '\r' stays in its line.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// mt19937's sequence is fixed by the standard, so one seed gives the same bytes on every platform.
std::string RandomBytes(std::size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

bool WaitForFile(const fs::path& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The file is looked for before the clock, so a limit of 0 still succeeds for a file that is
  // already there.
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string PatternBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = PatternByte(i);
  return body;
}

// CTest hands the build host's paths; under Wine the host's root is drive Z:.
static fs::path EnvPath(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set (run through ctest)");
#ifdef _WIN32
  // "/src/zen" becomes "Z:/src/zen"; a path that already has a drive is kept.
  if (v[0] == '/') return fs::path(std::string("Z:") + v);
#endif
  return v;
}
fs::path SourceDir() {
  return EnvPath("ZEN_SOURCE_DIR");
}
fs::path BinaryDir() {
  return EnvPath("ZEN_BINARY_DIR");
}

TScopedCwd::TScopedCwd(const fs::path& dir) : old_(fs::current_path()) {
  fs::current_path(dir);
}
TScopedCwd::~TScopedCwd() {
  // The error_code overload keeps the destructor from throwing when the old directory can't be
  // entered any more.
  std::error_code ec;
  fs::current_path(old_, ec);
}

}  // namespace zen::test
