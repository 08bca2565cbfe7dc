// Fuzz target: SZDD expansion of arbitrary bytes, compression round trips, and command-line
// splitting. Expansion must never read or write out of bounds, must give exactly the header's
// length when it succeeds, and what we compress must expand back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/cmdline.h"
#include "formats/szdd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string out;
  if (zen::SzddExpand(input, out)) {
    const uint32_t length = static_cast<uint32_t>(data[10]) | static_cast<uint32_t>(data[11]) << 8 |
                            static_cast<uint32_t>(data[12]) << 16 |
                            static_cast<uint32_t>(data[13]) << 24;
    if (out.size() != length) std::abort();
  }

  std::string back;
  if (!zen::SzddExpand(zen::SzddCompress(input, 'x'), back) || back != input) std::abort();

  for (const auto& arg : zen::SplitCommandLine(input)) {
    if (arg.empty()) std::abort();
  }
  return 0;
}
