// PE version reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "formats/pever.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)zen::ReadPeFileVersion(data, size);
  return 0;
}
