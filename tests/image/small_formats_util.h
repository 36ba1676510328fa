#pragma once
// The pattern behind the ICO, TGA, PCX, WBMP, WMF, PNM and RAS fixtures (see
// tests/data/make_small_formats.py), test images of every depth, and a way to let
// ImageMagick decode a file for comparison.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan::small_formats {

// The fixtures' 7 x 5 pattern, in top-down coordinates.
constexpr int kW = 7, kH = 5;
inline RGBQuad PatternRgb(int x, int y) {
  return MakeRgb(uint8_t((x * 37 + y * 11) & 255), uint8_t((x * 5 + y * 71) & 255),
                 uint8_t(((x * 13) ^ (y * 29)) & 255));
}
inline uint8_t PatternAlpha(int x, int y) { return uint8_t((x * 40 + y * 10) & 255); }
inline int PatternIndex(int x, int y, int n) { return (x + y * kW) % n; }
inline RGBQuad PatternPalette(int i, int n) {
  if (n == 2) return i ? MakeRgb(255, 255, 255) : MakeRgb(0, 0, 0);
  return MakeRgb(uint8_t((i * 7) & 255), uint8_t((i * 13) & 255), uint8_t((i * 29) & 255));
}
inline uint8_t PatternGrey(int x, int y) { return PatternRgb(x, y).rgbRed; }

/// The kinds of test image the round trips use.
enum class Source { kMono, kIndexed4, kIndexed8, kGrey8, kRgb24, kRgba32 };
const char* SourceName(Source s);

/// A 37 x 9 image of the kind: odd width, rows with runs and rows without, so that row padding
/// and both kinds of RLE packet are exercised.
Image MakeSource(Source s);

/// True when every pixel has the same colour (and alpha, when `alpha` is set) in both images.
::testing::AssertionResult SamePixels(const Image& a, const Image& b, bool alpha);

/// RGBA rows, top row first, of the file as ImageMagick decodes it; nullopt when `convert` is
/// not installed or fails.
std::optional<std::vector<uint8_t>> ImageMagickRgba(const std::string& path, uint32_t& width,
                                                    uint32_t& height);
bool HaveImageMagick();

}  // namespace lorvessan::small_formats
