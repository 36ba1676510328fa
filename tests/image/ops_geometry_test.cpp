// Geometry: turns, rotation, scaling, thumbnails and the channel split.
#include <gtest/gtest.h>

#include <cstring>

#include "image/ops.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

// Every pixel a different colour: red = column, green = library row.
Image Numbered(uint32_t w, uint32_t h) {
  // A pixel's colour names the place it came from, so an expected value of (2, 0, 7) reads as
  // "from column 2, row 0". Coordinates are cut to a byte, so sides must stay within 256 for the
  // colours to be unique.
  return testing::PatternedImage(
      w, h, [](uint32_t x, uint32_t y) { return MakeRgb(uint8_t(x), uint8_t(y), 7); });
}

// Compares raw buffers, so row padding has to match as well. Palette and alpha are not looked at;
// indexed images or ones with an alpha layer need checks of their own.
bool SamePixels(const Image& a, const Image& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         a.GetBufferSize() == b.GetBufferSize() &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()) == 0;
}

// Row 0 is the bottom one on screen. A clockwise turn takes (x, y) to (y, width - 1 - x): (0, 1)
// of the 3 x 2 image lands on (1, 2), and (2, 0) on (0, 0).
TEST(QuarterTurns, ClockwiseMovesTopLeftToTopRight) {
  Image image = Numbered(3, 2);
  // Top-left on screen is column 0 of library row 1.
  ASSERT_TRUE(RotateRight(image));
  ASSERT_EQ(image.GetWidth(), 2u);
  ASSERT_EQ(image.GetHeight(), 3u);
  EXPECT_EQ(image.GetPixelColor(1, 2, false), MakeRgb(0, 1, 7));  // top-right
  EXPECT_EQ(image.GetPixelColor(0, 0, false), MakeRgb(2, 0, 7));  // old bottom-right
  RotateLeft(image);
  EXPECT_TRUE(SamePixels(image, Numbered(3, 2)));
}

// The opposite turn takes (x, y) to (height - 1 - y, x), so (0, 1) lands on (0, 0).
TEST(QuarterTurns, AnticlockwiseMovesTopLeftToBottomLeft) {
  Image image = Numbered(3, 2);
  RotateLeft(image);
  EXPECT_EQ(image.GetPixelColor(0, 0, false), MakeRgb(0, 1, 7));
}

TEST(QuarterTurns, IndexedAndAlphaTurnToo) {
  Image image;
  // Nine columns at 1 bit per pixel spill into a second byte of the row, and the marked pixel in
  // column 8 is the one that sits there.
  image.Create(9, 2, 1);
  image.SetPixelIndex(8, 0, 1);
  image.AlphaCreate();
  image.AlphaSet(8, 0, 17);
  RotateRight(image);
  // Bottom-right goes to bottom-left.
  EXPECT_EQ(image.GetPixelIndex(0, 0), 1);
  EXPECT_EQ(image.AlphaGet(0, 0), 17);
  EXPECT_EQ(image.GetBpp(), 1u);
}

// Positive angles turn clockwise. Since buffers are compared byte for byte, a quarter turn must
// move pixels without any interpolation, and turning back must restore the image exactly.
TEST(Rotate, ZeroAndQuarterAnglesAreExact) {
  Image image = Numbered(5, 3);
  ASSERT_TRUE(Rotate(image, 0.0f));
  EXPECT_TRUE(SamePixels(image, Numbered(5, 3)));
  Image turned = Numbered(5, 3);
  RotateRight(turned);
  Rotate(image, 90.0f);
  EXPECT_TRUE(SamePixels(image, turned));
  Rotate(image, -90.0f);
  EXPECT_TRUE(SamePixels(image, Numbered(5, 3)));
}

TEST(Rotate, FreeAngleGrowsTheCanvasAndKeepsTheCentre) {
  Image image;
  image.Create(100, 50, 24);
  for (uint32_t y = 0; y < 50; ++y) std::memset(image.GetBits(y), 200, 300);
  ASSERT_TRUE(Rotate(image, 30.0f));
  // 100 cos 30 + 50 sin 30 = 111.6, 100 sin 30 + 50 cos 30 = 93.3
  EXPECT_EQ(image.GetWidth(), 112u);
  EXPECT_EQ(image.GetHeight(), 93u);
  EXPECT_EQ(image.GetPixelColor(56, 46, false), MakeRgb(200, 200, 200));
  EXPECT_EQ(image.GetPixelColor(0, 0, false), MakeRgb(0, 0, 0));
  EXPECT_EQ(image.GetPixelColor(111, 92, false), MakeRgb(0, 0, 0));
}

TEST(Resample2, HalvingAveragesBlocksAndUniformStaysUniform) {
  Image image;
  image.Create(4, 2, 8);
  // Each target pixel covers a 2 x 2 block: (0 + 100 + 50 + 50) / 4 = 50 on the left. The right
  // block must come out as exactly 255, with nothing lost to rounding.
  const uint8_t values[2][4] = {{0, 100, 255, 255}, {50, 50, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) image.SetPixelIndex(x, y, values[y][x]);
  ASSERT_TRUE(Resample2(image, 2, 1));
  EXPECT_TRUE(image.IsGrayScale());
  EXPECT_EQ(image.GetPixelIndex(0, 0), 50);
  EXPECT_EQ(image.GetPixelIndex(1, 0), 255);
}

TEST(Resample2, GrowingInterpolatesWithinTheRange) {
  Image image;
  image.Create(2, 1, 24);
  // Only the right pixel is set; the left one relies on Create giving black pixels.
  image.SetPixelColor(1, 0, MakeRgb(255, 255, 255));
  ASSERT_TRUE(Resample2(image, 8, 3));
  EXPECT_EQ(image.GetPixelColor(0, 1, false), MakeRgb(0, 0, 0));
  EXPECT_EQ(image.GetPixelColor(7, 1, false), MakeRgb(255, 255, 255));
  // Column 4 is the first of the right half, nearer to the white source pixel. The loose bound
  // leaves the exact weights of the interpolation open.
  const uint8_t mid = image.GetPixelColor(4, 1, false).rgbRed;
  EXPECT_GT(mid, 100);
  EXPECT_FALSE(Resample2(image, 0, 3));
}

// 300 x 150 shrinks by half to 150 x 75, leaving 75 rows to share out. That is odd, so the extra
// row goes on top: 37 dark rows below the picture and 38 above.
TEST(Thumbnail, WideImageLiesBetweenBandsOf37And38Rows) {
  Image image;
  image.Create(300, 150, 24);
  for (uint32_t y = 0; y < 150; ++y) std::memset(image.GetBits(y), 255, 900);
  ASSERT_TRUE(Thumbnail(image, 150, 150, MakeRgb(0, 0, 0)));
  ASSERT_EQ(image.GetWidth(), 150u);
  ASSERT_EQ(image.GetHeight(), 150u);
  int white_rows = 0, bottom_band = 0;
  for (int y = 0; y < 150; ++y) {
    // Only pure white counts, so a picture row blended with the background at the edge of a band
    // would make the total fall short of 75.
    bool white = image.GetPixelColor(75, y, false) == MakeRgb(255, 255, 255);
    white_rows += white;
    // Rows run from the bottom up, so dark rows met before the first white one form the lower
    // band.
    if (!white && white_rows == 0) ++bottom_band;
  }
  EXPECT_EQ(white_rows, 75);
  EXPECT_EQ(bottom_band, 37);
  EXPECT_EQ(150 - 75 - bottom_band, 38);
}

// The margin is (150 - 100) / 2 = 25 on each side, so the picture fills columns 25 to 124, and 24
// and 125 are the nearest background columns. Unchanged corner colours show that it was not
// enlarged.
TEST(Thumbnail, SmallImageIsCentredUnscaled) {
  Image image = Numbered(100, 100);
  ASSERT_TRUE(Thumbnail(image, 150, 150, MakeRgb(0, 0, 0)));
  EXPECT_EQ(image.GetPixelColor(25, 25, false), MakeRgb(0, 0, 7));
  EXPECT_EQ(image.GetPixelColor(124, 124, false), MakeRgb(99, 99, 7));
  EXPECT_EQ(image.GetPixelColor(24, 60, false), MakeRgb(0, 0, 0));
  EXPECT_EQ(image.GetPixelColor(125, 60, false), MakeRgb(0, 0, 0));
}

TEST(SplitRGB, ChannelsAreGreyImagesOfTheFullSize) {
  Image image;
  image.Create(3, 2, 24);
  // Three different values in one off-centre pixel reveal swapped channels as well as a shifted
  // position.
  image.SetPixelColor(2, 1, MakeRgb(10, 20, 30));
  Image r, g, b;
  ASSERT_TRUE(SplitRGB(image, &r, &g, &b));
  for (Image* c : {&r, &g, &b}) {
    EXPECT_EQ(c->GetWidth(), 3u);
    EXPECT_EQ(c->GetHeight(), 2u);
    EXPECT_TRUE(c->IsGrayScale());
  }
  EXPECT_EQ(r.GetPixelIndex(2, 1), 10);
  EXPECT_EQ(g.GetPixelIndex(2, 1), 20);
  EXPECT_EQ(b.GetPixelIndex(2, 1), 30);
  EXPECT_FALSE(SplitRGB(Image{}, &r, &g, &b));
}

TEST(MirrorCropCanvas, PixelsLandWhereExpected) {
  // Mirroring swaps columns only: x becomes 2 - x here while the row stays.
  Image mirrored = Numbered(3, 2);
  ASSERT_TRUE(Mirror(mirrored));
  EXPECT_EQ(mirrored.GetPixelColor(0, 1, false), MakeRgb(2, 1, 7));
  EXPECT_EQ(mirrored.GetPixelColor(2, 0, false), MakeRgb(0, 0, 7));

  Image cropped = Numbered(4, 3);
  ASSERT_TRUE(Crop(cropped, 1, 1, 2, 2));
  ASSERT_EQ(cropped.GetWidth(), 2u);
  ASSERT_EQ(cropped.GetHeight(), 2u);
  // The crop starts at (1, 1), so its pixel (0, 0) still carries the colour of (1, 1).
  EXPECT_EQ(cropped.GetPixelColor(0, 0, false), MakeRgb(1, 1, 7));
  EXPECT_EQ(cropped.GetPixelColor(1, 1, false), MakeRgb(2, 2, 7));
  // Put back where it was cut from: the rest of the canvas is black.
  ASSERT_TRUE(PlaceOnCanvas(cropped, 4, 3, 1, 1));
  EXPECT_EQ(cropped.GetPixelColor(2, 2, false), MakeRgb(2, 2, 7));
  EXPECT_EQ(cropped.GetPixelColor(0, 0, false), MakeRgb(0, 0, 0));
  EXPECT_EQ(cropped.GetPixelColor(3, 2, false), MakeRgb(0, 0, 0));

  // A rectangle outside the image, or a canvas too small, changes nothing.
  Image image = Numbered(4, 3);
  // Column 3 plus width 2 reaches 5 in an image 4 wide: a rectangle that overlaps only partly is
  // refused, not clipped. An empty one is refused too.
  EXPECT_FALSE(Crop(image, 3, 0, 2, 1));
  EXPECT_FALSE(Crop(image, 0, 0, 0, 1));
  // The full-width image moved right by 1 would need 5 columns.
  EXPECT_FALSE(PlaceOnCanvas(image, 4, 3, 1, 0));
  EXPECT_TRUE(SamePixels(image, Numbered(4, 3)));
}

}  // namespace
}  // namespace lorvessan
