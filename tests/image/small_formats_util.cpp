/*
 * Builds the test images, compares two images pixel by pixel and runs ImageMagick's command-line
 * tools to get an independent decode. MakeSource draws patterns defined from the top row down into
 * images whose rows count from the bottom, turning each row over on the way. ImageMagickRgba works
 * through files in a temporary directory: identify lists the sizes, the largest image is chosen,
 * and convert writes its raw pixels, which are then read back.
 */
#include <gtest/gtest.h>

#include "small_formats_util.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan::small_formats {

namespace {

constexpr uint32_t kSourceW = 37, kSourceH = 9;

// Colour of the top-down pixel: the fixture pattern on the left, flat runs on the right.
RGBQuad SourceRgb(uint32_t x, uint32_t y) {
  // These colours contain bytes of 0xC0 and above, which PCX must wrap in a run even when they
  // stand alone, because such a byte otherwise reads as a run count.
  if (x >= 20) return y % 2 ? MakeRgb(200, 10, 0xC3) : MakeRgb(0xC0, 0xFF, 0xC7);
  return PatternRgb(int(x), int(y));
}
// The runs use only indices 0 and 1, so they are valid even with two colours.
int SourceIndex(uint32_t x, uint32_t y, int n) { return x >= 20 ? int(y % 2) : int(x + y * 3) % n; }

}  // namespace

const char* SourceName(Source s) {
  switch (s) {
    case Source::kMono:
      return "mono";
    case Source::kIndexed4:
      return "indexed4";
    case Source::kIndexed8:
      return "indexed8";
    case Source::kGrey8:
      return "grey8";
    case Source::kRgb24:
      return "rgb24";
    case Source::kRgba32:
      return "rgba32";
  }
  return "?";
}

Image MakeSource(Source s) {
  // The patterns are given top-down; the image counts rows bottom-up.
  auto top = [](uint32_t y) { return kSourceH - 1 - y; };
  switch (s) {
    case Source::kMono:
    case Source::kIndexed4:
    case Source::kIndexed8: {
      const uint32_t bpp = s == Source::kMono ? 1 : s == Source::kIndexed4 ? 4 : 8;
      const int colors = 1 << bpp;
      std::vector<RGBQuad> pal;
      if (s != Source::kMono)
        for (int i = 0; i < colors; ++i) pal.push_back(PatternPalette(i, colors));
      return testing::IndexedImage(kSourceW, kSourceH, bpp, pal, [&](uint32_t x, uint32_t y) {
        return uint8_t(SourceIndex(x, top(y), colors));
      });
    }
    case Source::kGrey8:
      // Takes the green channel as the grey level, so the runs are 255 on even rows and 10 on odd
      // ones.
      return testing::IndexedImage(kSourceW, kSourceH, 8, {}, [&](uint32_t x, uint32_t y) {
        return SourceRgb(x, top(y)).rgbGreen;
      });
    case Source::kRgb24:
    case Source::kRgba32:
      break;
  }
  Image img = testing::PatternedImage(kSourceW, kSourceH,
                                      [&](uint32_t x, uint32_t y) { return SourceRgb(x, top(y)); });
  if (s == Source::kRgba32) {
    img.AlphaCreate();
    // The alpha wraps past 255: the largest sum, 36 x 7 + 8 x 20 = 412, is stored as 156.
    for (uint32_t y = 0; y < kSourceH; ++y)
      for (uint32_t x = 0; x < kSourceW; ++x)
        img.AlphaSet(int32_t(x), int32_t(y), uint8_t(x * 7 + top(y) * 20));
  }
  return img;
}

::testing::AssertionResult SamePixels(const Image& a, const Image& b, bool alpha) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
    return ::testing::AssertionFailure() << "size " << a.GetWidth() << "x" << a.GetHeight()
                                         << " against " << b.GetWidth() << "x" << b.GetHeight();
  for (uint32_t y = 0; y < a.GetHeight(); ++y)
    for (uint32_t x = 0; x < a.GetWidth(); ++x) {
      RGBQuad ca = a.GetPixelColor(int32_t(x), int32_t(y), false);
      RGBQuad cb = b.GetPixelColor(int32_t(x), int32_t(y), false);
      if (alpha) {
        // A missing layer counts as opaque, so an image without alpha equals one whose alpha is
        // 255 everywhere.
        ca.rgbReserved = a.AlphaIsValid() ? a.AlphaGet(int32_t(x), int32_t(y)) : 255;
        cb.rgbReserved = b.AlphaIsValid() ? b.AlphaGet(int32_t(x), int32_t(y)) : 255;
      }
      if (!(ca == cb))
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << " (library row): " << int(ca.rgbRed) << ","
               << int(ca.rgbGreen) << "," << int(ca.rgbBlue) << "," << int(ca.rgbReserved)
               << " against " << int(cb.rgbRed) << "," << int(cb.rgbGreen) << "," << int(cb.rgbBlue)
               << "," << int(cb.rgbReserved);
    }
  return ::testing::AssertionSuccess();
}

bool HaveImageMagick() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

std::optional<std::vector<uint8_t>> ImageMagickRgba(const std::string& path, uint32_t& width,
                                                    uint32_t& height) {
  testing::TempDir dir;
  const std::string raw = dir.File("pixels.rgba");
  const std::string sizes = dir.File("sizes.txt");
  std::string cmd = "identify -format '%w %h\\n' '" + path + "' > '" + sizes + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  // An icon may hold several images; we read the largest, so compare with that one.
  std::istringstream lines(testing::ReadFileBytes(sizes));
  uint32_t w, h, best = 0;
  uint64_t best_area = 0;
  width = height = 0;
  for (uint32_t i = 0; lines >> w >> h; ++i) {
    // The strict comparison keeps the first of several equally large images. For sizes 7 x 5 and
    // 14 x 10 the areas are 35 and 140, so index 1 is chosen.
    if (uint64_t{w} * h > best_area) {
      best_area = uint64_t{w} * h;
      best = i;
      width = w;
      height = h;
    }
  }
  if (best_area == 0) return std::nullopt;
  // The index in brackets selects that one image; without it convert would write them all.
  // Auto-orient turns pictures stored with another origin upright, so that the top row comes
  // first.
  cmd = "convert '" + path + "[" + std::to_string(best) + "]' -auto-orient -depth 8 rgba:'" + raw +
        "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  std::string bytes = testing::ReadFileBytes(raw);
  // Callers index the buffer by width and height, so output of any other length counts as a
  // failure.
  if (bytes.size() != size_t(width) * height * 4) return std::nullopt;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace lorvessan::small_formats
