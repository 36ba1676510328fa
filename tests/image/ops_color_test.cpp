// Colour operations: the component values callers rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "image/ops.h"
#include "image/random.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

// A 24-bit image whose pixel bytes run through 0..255 and whose padding bytes are 0xEE.
Image Ramp24(uint32_t w, uint32_t h) {
  // i is a byte offset in the row, not a pixel column. With w = 7 the colour bytes are 0 to 20 and
  // row y starts at value y * 21; whatever follows is padding.
  return testing::ByteImage(w, h, 24, [w](uint32_t i, uint32_t y) {
    return i < w * 3 ? uint8_t((y * w * 3 + i) % 256) : uint8_t(0xEE);
  });
}

// The padding has to be looked at after the first call: inverting it twice would restore 0xEE, and
// the final comparison of the whole buffer would not notice.
TEST(Negative, TwiceGivesBackTheImageAndLeavesPadding) {
  Image image = Ramp24(7, 5);
  const Image before = image;
  ASSERT_TRUE(Negative(image));
  EXPECT_EQ(image.GetBits(0)[0], 255);
  EXPECT_EQ(image.GetBits(0)[21], 0xEE);  // padding is no colour
  Negative(image);
  EXPECT_EQ(0, std::memcmp(before.GetBits(), image.GetBits(), before.GetBufferSize()));
}

// 255 - 10 = 245, read as a colour through the palette, and the image must still report itself as
// greyscale afterwards.
TEST(Negative, GreyImageStaysGreyscale) {
  Image grey;
  grey.Create(4, 1, 8);
  grey.GetBits(0)[0] = 10;
  Negative(grey);
  EXPECT_TRUE(grey.IsGrayScale());
  EXPECT_EQ(grey.GetPixelColor(0, 0).rgbRed, 245);
}

TEST(Negative, ColourPaletteIsInverted) {
  Image image;
  image.Create(2, 1, 1);
  image.SetPalette({MakeRgb(10, 20, 30), MakeRgb(200, 100, 0)});
  Negative(image);
  EXPECT_EQ(image.GetPaletteColor(0), MakeRgb(245, 235, 225));
  EXPECT_EQ(image.GetPaletteColor(1), MakeRgb(55, 155, 255));
}

TEST(Gamma, OneKeepsEveryValue) {
  Image image = Ramp24(86, 1);  // 258 bytes: every value once
  const Image before = image;
  Gamma(image, 1.0f);
  EXPECT_EQ(0, std::memcmp(before.GetBits(), image.GetBits(), before.GetBufferSize()));
}

TEST(Gamma, ValuesTruncate) {
  struct Case {
    float gamma;
    uint8_t in, out;
  };
  // Expected values follow 255 * (in / 255) ^ (1 / gamma) with the fraction cut off: 64 at gamma 2
  // gives 127.75, so 127. At gamma 0 the exponent grows without bound, which sends everything
  // below 255 to 0 and leaves 255 alone.
  const Case cases[] = {
      {2.0f, 64, 127},                                     // 127.75
      {2.0f, 0, 0},    {2.0f, 255, 255}, {0.5f, 128, 64},  // 64.25
      {0.0f, 254, 0},  {0.0f, 255, 255},
  };
  for (const Case& c : cases) {
    Image image;
    image.Create(1, 1, 24);
    image.GetBits(0)[0] = c.in;
    Gamma(image, c.gamma);
    EXPECT_EQ(image.GetBits(0)[0], c.out) << "gamma " << c.gamma << " of " << int(c.in);
  }
}

TEST(GrayScale, TrueColourBecomesEightBitRamp) {
  Image image;
  image.Create(2, 1, 24);
  image.SetPixelColor(0, 0, MakeRgb(255, 0, 0));
  image.SetPixelColor(1, 0, MakeRgb(200, 200, 200));
  ASSERT_TRUE(GrayScale(image));
  EXPECT_EQ(image.GetBpp(), 8u);
  EXPECT_TRUE(image.IsGrayScale());
  EXPECT_EQ(image.GetPixelIndex(0, 0), 76);  // 0.299 * 255
  // The weights add up to 1, so a grey pixel must keep its value; a sum cut off just below 200
  // would show up here as 199.
  EXPECT_EQ(image.GetPixelIndex(1, 0), 200);
}

class NoiseTest : public ::testing::Test {
 protected:
  // The generator is shared state, so each test starts from a fixed seed and does not depend on
  // which tests ran before it.
  void SetUp() override { SharedRandom().Srand(12345); }
};

// At level 1 an offset lies within -0.5 to 0.5 and truncates to 0. The draws must still happen, 5
// * 3 * 3 = 45 of them, so that the generator ends in the same state as after 45 plain calls.
TEST_F(NoiseTest, LevelsZeroAndOneChangeNothingButDrawThreePerPixel) {
  for (int level : {0, 1}) {
    Image image = Ramp24(5, 3);
    const Image before = image;
    SharedRandom().Srand(7);
    Noise(image, level);
    EXPECT_EQ(0, std::memcmp(before.GetBits(), image.GetBits(), before.GetBufferSize())) << level;
    MsRandom expected;
    expected.Srand(7);
    for (int i = 0; i < 5 * 3 * 3; ++i) expected.Rand();
    EXPECT_EQ(SharedRandom().State(), expected.State()) << level;
  }
}

TEST_F(NoiseTest, OffsetsFollowTheGeneratorInRedGreenBlueOrder) {
  Image image;
  image.Create(2, 1, 24);
  // From 128 the largest offsets, -127 and 127, reach 1 and 255, so the expected values below need
  // no clamping.
  for (int i = 0; i < 6; ++i) image.GetBits(0)[i] = 128;
  SharedRandom().Srand(99);
  Noise(image, 255);
  MsRandom g;
  g.Srand(99);
  // A draw of 0 gives -127.5 and one of 32767 gives 127.5; the cast truncates both towards zero,
  // to -127 and 127.
  auto offset = [&] { return int((double(g.Rand()) / 32767 - 0.5) * 255); };
  for (int x = 0; x < 2; ++x) {
    // Declarators in one declaration are evaluated left to right, which fixes the order of the
    // draws. Calling offset() inside the MakeRgb arguments would leave that order open.
    int r = 128 + offset(), gr = 128 + offset(), b = 128 + offset();
    EXPECT_EQ(image.GetPixelColor(x, 0), MakeRgb(uint8_t(r), uint8_t(gr), uint8_t(b))) << x;
  }
}

TEST_F(NoiseTest, LevelTwoFiftyFiveStaysWithin127) {
  Image image;
  image.Create(64, 64, 24);
  for (uint32_t y = 0; y < 64; ++y) std::memset(image.GetBits(y), 128, 64 * 3);
  Noise(image, 255);
  int lo = 255, hi = 0;
  for (uint32_t y = 0; y < 64; ++y)
    for (int i = 0; i < 64 * 3; ++i) {
      lo = std::min<int>(lo, image.GetBits(y)[i]);
      hi = std::max<int>(hi, image.GetBits(y)[i]);
    }
  EXPECT_GE(lo, 128 - 127);
  EXPECT_LE(hi, 128 + 127);
  // The two checks above would also pass with no noise at all. These demand offsets of at least
  // 109 in both directions among the 12288 samples, which the fixed seed makes repeatable.
  EXPECT_LT(lo, 20);
  EXPECT_GT(hi, 236);
}

TEST(Brightness, AddsAndClampsAndShiftsAPalette) {
  Image image = testing::PatternedImage(2, 1, [](uint32_t x, uint32_t) {
    return x == 0 ? MakeRgb(10, 240, 128) : MakeRgb(0, 0, 255);
  });
  ASSERT_TRUE(Brightness(image, 20));
  EXPECT_EQ(image.GetPixelColor(0, 0, false), MakeRgb(30, 255, 148));
  ASSERT_TRUE(Brightness(image, -40));
  // Clamping loses information: blue was already held at 255 by the first call, so it ends at 255
  // - 40 = 215 and not 235. Red and green went 0, 20, then -20, held at 0.
  EXPECT_EQ(image.GetPixelColor(1, 0, false), MakeRgb(0, 0, 215));
  Image grey = testing::GreyImage(2, 2, 100);
  ASSERT_TRUE(GrayScale(grey));
  ASSERT_TRUE(Brightness(grey, 5));
  EXPECT_EQ(grey.GetPixelColor(1, 1, false), MakeRgb(105, 105, 105));
}

TEST(Filters3x3, MedianDropsASpikeAndBlurSpreadsIt) {
  // One bright pixel in the middle of a dark 3 x 3 image.
  auto spike = [] {
    return testing::PatternedImage(3, 3, [](uint32_t x, uint32_t y) {
      return x == 1 && y == 1 ? MakeRgb(160, 16, 255) : MakeRgb(0, 0, 0);
    });
  };
  Image median = spike();
  // One bright sample among nine sorts to the end, so the middle value stays 0 in each channel.
  ASSERT_TRUE(Median3x3(median));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(median.GetPixelColor(x, y, false), MakeRgb(0, 0, 0));
  Image blur = spike();
  ASSERT_TRUE(Blur3x3(blur));
  // Weight 4 of 16 in the middle, 2 beside it, 1 at the corners; rounded.
  EXPECT_EQ(blur.GetPixelColor(1, 1, false), MakeRgb(40, 4, 64));
  // Blue shows the rounding: 255 * 2 / 16 = 31.875 becomes 32.
  EXPECT_EQ(blur.GetPixelColor(1, 0, false), MakeRgb(20, 2, 32));
  // The divisor stays 16 at the border. Dividing by only the weights that fall inside the image, 9
  // at a corner, would give red 18 instead of 10.
  EXPECT_EQ(blur.GetPixelColor(0, 0, false), MakeRgb(10, 1, 16));
  // A flat grey image stays as it is, in its 8 bits.
  Image grey = testing::GreyImage(4, 4, 77);
  ASSERT_TRUE(GrayScale(grey));
  ASSERT_TRUE(Blur3x3(grey));
  ASSERT_TRUE(Median3x3(grey));
  EXPECT_EQ(grey.GetBpp(), 8u);
  EXPECT_EQ(grey.GetPixelColor(3, 0, false), MakeRgb(77, 77, 77));
  Image empty;
  EXPECT_FALSE(Median3x3(empty));
}

}  // namespace
}  // namespace lorvessan
