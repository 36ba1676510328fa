// Fuzzes the BMP decoder and writer (see fuzz_one_format.h).
#include "fuzz_one_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzOneFormat(lorvessan::kFormatBmp, data, size);
}
