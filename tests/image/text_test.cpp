// Text drawing: the anchor, the colour of lit pixels, clipping and the default extent.
#include <gtest/gtest.h>

#include "image/ops.h"

namespace lorvessan {
namespace {

// The starting values suit a running minimum and maximum. With no lit pixel the minima stay above
// the maxima and all_in_colour stays true, so a test has to check count as well.
struct Lit {
  int count = 0;
  int min_x = 1 << 30, max_x = -1, min_row = 1 << 30, max_row = -1;  // rows top-down
  bool all_in_colour = true;
};

// Anything that differs from the background counts as lit, so a blended edge pixel would be
// counted and would clear all_in_colour. Rows are turned top-down to match the y that DrawString
// takes.
Lit LitPixels(const Image& image, RGBQuad background, RGBQuad colour) {
  Lit lit;
  const int h = int(image.GetHeight());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < int(image.GetWidth()); ++x) {
      RGBQuad c = image.GetPixelColor(x, y, false);
      if (c == background) continue;
      ++lit.count;
      lit.all_in_colour &= c == colour;
      const int row = h - 1 - y;
      lit.min_x = std::min(lit.min_x, x), lit.max_x = std::max(lit.max_x, x);
      lit.min_row = std::min(lit.min_row, row), lit.max_row = std::max(lit.max_row, row);
    }
  return lit;
}

// The anchor (12, 40) is the left edge and the bottom row of the text box, not its top. The last
// check wants a lit pixel in rows 35 to 40, which the tails of "g" and "y" supply.
TEST(DrawString, LitPixelsTakeTheColourInsideTheBox) {
  Image image;
  image.Create(200, 60, 24);
  const RGBQuad colour = MakeRgb(10, 200, 30);
  const FontSpec font{"Arial", 20, 900};
  ASSERT_TRUE(DrawString(image, 12, 40, "Lorvessan gy", colour, font));
  const Lit lit = LitPixels(image, MakeRgb(0, 0, 0), colour);
  const TextExtent box = MeasureText("Lorvessan gy", font);
  EXPECT_GT(lit.count, 100);
  EXPECT_TRUE(lit.all_in_colour);
  EXPECT_GE(lit.min_x, 12);
  EXPECT_LE(lit.max_x, 12 + box.cx);
  EXPECT_GE(lit.min_row, 40 - box.cy + 1);  // the box covers rows y - cy + 1 .. y
  EXPECT_LE(lit.max_row, 40);
  EXPECT_GT(lit.max_row, 40 - 6);  // descenders reach near the bottom row
}

// The box starts 15 columns left of the image and ends at row 12, below the last row, 9. Clipped
// text still returns true; an image without pixels returns false.
TEST(DrawString, PixelsOutsideTheImageAreDropped) {
  Image image;
  image.Create(30, 10, 24);
  const RGBQuad white = MakeRgb(255, 255, 255);
  EXPECT_TRUE(DrawString(image, -15, 12, "WWWWWW", white, FontSpec{"Arial", 20, 900}));
  EXPECT_GT(LitPixels(image, MakeRgb(0, 0, 0), white).count, 0);
  Image empty;
  EXPECT_FALSE(DrawString(empty, 0, 0, "x", white, FontSpec{}));
}

// The colour is not in the palette, and white is its nearest entry. Indices are 0 or 1 at this
// depth, so their sum is the number of white pixels.
TEST(DrawString, IndexedImagesGetTheNearestEntry) {
  Image image;
  image.Create(60, 30, 1);
  image.SetPalette({MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
  DrawString(image, 2, 25, "Hi", MakeRgb(250, 240, 230), FontSpec{"Arial", 20, 900});
  int ones = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) ones += image.GetPixelIndex(x, y);
  EXPECT_GT(ones, 20);
}

TEST(DefaultExtent, FixedCellAndProportionalWidth) {
  const TextExtent one = MeasureDefaultText("W");
  const TextExtent two = MeasureDefaultText("WW");
  EXPECT_EQ(one.cy, 16);
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_GT(MeasureDefaultText("W\xA9").cx, one.cx);  // the Windows-1252 copyright sign has a glyph
  EXPECT_EQ(MeasureDefaultText("").cx, 0);
  EXPECT_LT(MeasureDefaultText("iii").cx, MeasureDefaultText("WWW").cx);
}

}  // namespace
}  // namespace lorvessan
