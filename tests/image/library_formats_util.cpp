/*
 * Makes deterministic test images of each pixel layout, gives them an alpha layer on request and
 * measures how far a lossy copy strays from its source. Pixel values follow from the coordinates
 * alone, so two calls with the same size yield equal images.
 */
#include "library_formats_util.h"

#include <cmath>
#include <limits>

#include "support/test_images.h"

namespace lorvessan::libfmt {

Image MakeIndexed(uint32_t w, uint32_t h, uint32_t bpp) {
  const uint32_t n = 1u << bpp;
  std::vector<RGBQuad> palette;
  // At 8 bits the red term wraps (i = 37 gives 262, stored as 6), but 255 - i differs for each i
  // up to 255, which keeps the entries distinct.
  for (uint32_t i = 0; i < n; ++i)
    palette.push_back(MakeRgb(uint8_t(i * 7 + 3), uint8_t(255 - i), uint8_t((i * 53) & 255)));
  return testing::IndexedImage(
      w, h, bpp, palette, [n](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y * 5) % n); });
}

Image MakeGrey(uint32_t w, uint32_t h) {
  return testing::IndexedImage(w, h, 8, {},
                               [](uint32_t x, uint32_t y) { return uint8_t(x * 11 + y * 17); });
}

Image MakeTrueColor(uint32_t w, uint32_t h) {
  return testing::PatternedImage(w, h, [](uint32_t x, uint32_t y) {
    return MakeRgb(uint8_t(x * 9), uint8_t(y * 13 + x), uint8_t((x * y) ^ 0x5A));
  });
}

void AddAlpha(Image& img, bool binary) {
  img.AlphaCreate();
  for (uint32_t y = 0; y < img.GetHeight(); ++y)
    for (uint32_t x = 0; x < img.GetWidth(); ++x)
      img.AlphaSet(int32_t(x), int32_t(y),
                   binary ? ((x + y) % 3 == 0 ? 0 : 255) : uint8_t(x * 23 + y * 7));
}

double RgbPsnr(const Image& a, const Image& b) {
  double sum = 0;
  uint64_t n = 0;
  for (uint32_t y = 0; y < a.GetHeight(); ++y) {
    for (uint32_t x = 0; x < a.GetWidth(); ++x) {
      RGBQuad p = a.GetPixelColor(int32_t(x), int32_t(y), false);
      RGBQuad q = b.GetPixelColor(int32_t(x), int32_t(y), false);
      for (auto [u, v] :
           {std::pair{p.rgbRed, q.rgbRed}, {p.rgbGreen, q.rgbGreen}, {p.rgbBlue, q.rgbBlue}}) {
        double d = double(u) - double(v);
        sum += d * d;
        ++n;
      }
    }
  }
  // Identical images would divide by zero below. The loops take their size from a, so b must be at
  // least as large.
  if (sum == 0) return std::numeric_limits<double>::infinity();
  // n counts channels, three per pixel; a mean squared error of 1 gives about 48.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace lorvessan::libfmt
