// Neighbourhood filters: the 3 x 3 median and blur a photograph meets on its way round the web.
#include <algorithm>
#include <array>
#include <cstdint>

#include "image/ops.h"
#include "image/row_bands.h"

namespace lorvessan {

namespace {

// True for an 8-bit palette whose entry i is grey level i: its indices are the grey values.
bool IsGreyRamp(const Image& image) {
  if (image.GetBpp() != 8) return false;
  const std::vector<RGBQuad>& palette = image.GetPalette();
  if (palette.size() != 256) return false;
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette[i].rgbRed != i || palette[i].rgbGreen != i || palette[i].rgbBlue != i) return false;
  return true;
}

// Runs value(window) for every component, window the 3 x 3 neighbourhood of that component
// in the unfiltered image, edges repeated.
template <class Value>
bool Filter3x3(Image& image, Value value) {
  if (!image.IsValid()) return false;
  if (image.IsIndexed() && !IsGreyRamp(image) && !image.IncreaseBpp(24)) return false;
  const Image source = image;
  const uint32_t width = image.GetWidth(), height = image.GetHeight();
  const uint32_t channels = image.GetBpp() / 8;
  ForEachRowBand(height, width, [&](uint32_t first, uint32_t end) {
    std::array<uint8_t, 9> window;
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* rows[3] = {source.GetBits(y == 0 ? 0 : y - 1), source.GetBits(y),
                                source.GetBits(y + 1 == height ? y : y + 1)};
      uint8_t* out = image.GetBits(y);
      for (uint32_t x = 0; x < width; ++x) {
        const size_t columns[3] = {size_t(x == 0 ? 0 : x - 1) * channels, size_t(x) * channels,
                                   size_t(x + 1 == width ? x : x + 1) * channels};
        for (uint32_t c = 0; c < channels; ++c) {
          for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) window[size_t(3 * r + k)] = rows[r][columns[k] + c];
          out[size_t(x) * channels + c] = value(window);
        }
      }
    }
  });
  return true;
}

}  // namespace

bool Median3x3(Image& image) {
  return Filter3x3(image, [](std::array<uint8_t, 9>& w) {
    std::nth_element(w.begin(), w.begin() + 4, w.end());
    return w[4];
  });
}

bool Blur3x3(Image& image) {
  return Filter3x3(image, [](const std::array<uint8_t, 9>& w) {
    const unsigned sum = w[0] + 2u * w[1] + w[2] + 2u * w[3] + 4u * w[4] + 2u * w[5] + w[6] +
                         2u * w[7] + w[8];
    return uint8_t((sum + 8) / 16);
  });
}

}  // namespace lorvessan
