#pragma once
// The body every per-format fuzz target shares: decode with the format named, touch every row,
// write the result back in the same format and read that again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/image.h"

inline int FuzzOneFormat(int format, const uint8_t* data, size_t size) {
  static bool limited = [] {
    lorvessan::Image::SetMaxPixels(uint64_t{1} << 22);  // keep each run small and fast
    return true;
  }();
  (void)limited;
  lorvessan::Image image;
  if (!image.Decode(data, size, format)) {
    if (image.IsValid() || image.GetLastError().empty()) std::abort();  // failures must say why
    return 0;
  }
  volatile uint32_t sum = 0;
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    sum = sum + image.GetBits(y)[image.GetEffWidth() - 1];
  std::vector<uint8_t> out;
  if (image.Encode(out, format)) {
    lorvessan::Image back;
    if (!back.Decode(out.data(), out.size(), format) || back.GetWidth() != image.GetWidth() ||
        back.GetHeight() != image.GetHeight())
      std::abort();  // what we write we must read
  }
  return 0;
}
