#pragma once
// A side x side 24-bit picture of smooth colour waves with a little grain, the same in every
// run: what the colour reduction, the noise on a palette and the rotation meet in photographs.

#include <cmath>
#include <cstdint>

#include "image/image.h"

inline lorvessan::Image PhotoImage(uint32_t side) {
  lorvessan::Image image;
  image.Create(side, side, 24);
  uint32_t s = 1;
  for (uint32_t y = 0; y < side; ++y) {
    uint8_t* p = image.GetBits(y);
    const double v = double(y) / side;
    for (uint32_t x = 0; x < side; ++x, p += 3) {
      const double u = double(x) / side;
      const double wave[3] = {100 + 80 * std::cos(5.0 * u * u + 3.0 * v),
                              110 + 70 * std::sin(4.0 * v - 2.0 * u) + 40 * std::sin(17.0 * u * v),
                              120 + 90 * std::sin(6.0 * u + 1.5 * v) + 30 * std::cos(11.0 * v)};
      for (int k = 0; k < 3; ++k) {
        s = s * 1664525u + 1013904223u;
        const int grain = int(s >> 29) - 4;
        p[k] = uint8_t(std::fmin(255.0, std::fmax(0.0, wave[k] + grain)));
      }
    }
  }
  return image;
}
