#pragma once
// A side x side 24-bit image of pseudo-random bytes, the same in every run: the worst case for
// anything that compresses, and a buffer whose every byte differs from its neighbours.

#include <cstdint>

#include "image/image.h"

inline lorvessan::Image NoiseImage(uint32_t side) {
  lorvessan::Image image;
  image.Create(side, side, 24);
  uint32_t s = 12345;
  for (uint32_t y = 0; y < side; ++y) {
    uint8_t* row = image.GetBits(y);
    for (uint32_t x = 0; x < image.GetEffWidth(); ++x)
      row[x] = uint8_t((s = s * 1103515245u + 12345u) >> 24);
  }
  return image;
}
