// Decodes arbitrary bytes with every decoder behind format detection, then touches the pixels.
#include <cstddef>
#include <cstdint>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool limited = [] {
    lorvessan::Image::SetMaxPixels(uint64_t{1} << 22);  // keep each run small and fast
    return true;
  }();
  (void)limited;
  lorvessan::Image image;
  if (image.Decode(data, size, lorvessan::kFormatUnknown)) {
    volatile uint32_t sum = 0;
    for (uint32_t y = 0; y < image.GetHeight(); y += 7) sum = sum + image.GetBits(y)[0];
    std::vector<uint8_t> out;
    image.Encode(out, lorvessan::kFormatBmp);
  }
  return 0;
}
