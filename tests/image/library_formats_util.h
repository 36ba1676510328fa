#pragma once
// The patterns of tests/data/make_library_formats.py and the image helpers the GIF, JPEG, PNG,
// TIFF and JPEG-2000 tests share.

#include <cstdint>
#include <string>
#include <vector>

#include <algorithm>

#include "image/image.h"

namespace lorvessan::libfmt {

// Top-down coordinates, as the fixture script writes them.
constexpr int kPatternW = 7, kPatternH = 5, kSmoothSide = 16;
inline RGBQuad PatternRgb(int x, int y) {
  return MakeRgb(uint8_t((x * 37 + y * 11) & 255), uint8_t((x * 5 + y * 71) & 255),
                 uint8_t(((x * 13) ^ (y * 29)) & 255));
}
inline uint8_t PatternGrey(int x, int y) { return uint8_t((x * 36 + y * 50) & 255); }
inline uint8_t PatternAlpha(int x, int y) { return uint8_t((x * 40 + y * 10) & 255); }
inline bool PatternTransparent(int x, int y) { return (x + y) % 3 == 0; }
inline RGBQuad SmoothRgb(int x, int y) {
  return MakeRgb(uint8_t(x * 16 + 8), uint8_t(y * 16 + 8), uint8_t((x + y) * 8));
}
inline uint8_t SmoothGrey(int x, int y) { return uint8_t(x * 8 + y * 7); }

/// The colour of top-down pixel (x, y), with its alpha in rgbReserved (255 without a layer).
inline RGBQuad TopDownPixel(const Image& img, int x, int y) {
  int32_t row = int32_t(img.GetHeight()) - 1 - y;
  RGBQuad c = img.GetPixelColor(x, row, false);
  c.rgbReserved = img.AlphaIsValid() ? img.AlphaGet(x, row) : 255;
  return c;
}

inline int MaxChannelDifference(RGBQuad a, RGBQuad b) {
  int d = 0;
  auto take = [&](int u, int v) { d = std::max(d, u > v ? u - v : v - u); };
  take(a.rgbRed, b.rgbRed);
  take(a.rgbGreen, b.rgbGreen);
  take(a.rgbBlue, b.rgbBlue);
  return d;
}

/// The round trips' patterns of each depth. Indexed ones use a palette of distinct colours.
Image MakeIndexed(uint32_t w, uint32_t h, uint32_t bpp);
Image MakeGrey(uint32_t w, uint32_t h);
Image MakeTrueColor(uint32_t w, uint32_t h);
/// Adds an alpha layer: a ramp, or only 0 and 255 when binary.
void AddAlpha(Image& img, bool binary);

/// PSNR in dB over the red, green and blue of two images of the same size.
double RgbPsnr(const Image& a, const Image& b);

}  // namespace lorvessan::libfmt
