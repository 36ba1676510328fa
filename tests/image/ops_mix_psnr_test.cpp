// Mixing two images and the PSNR measure.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "image/ops.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::GreyImage;

// Checks Mix and the PSNR functions against results worked out by hand or by a simple loop. The
// Mix tests build small pictures, lay one over the other in place and read back single pixels, so
// that a failure points at one rule. The PSNR tests pass raw byte buffers, row padding included,
// and the last one compares an exact integer sum of squares with a plain loop.
TEST(Mix, ChannelRules) {
  struct Case {
    const char* name;
    MixOp op;
    uint8_t d, s;
    int alpha;  // -1: the inserted image has no alpha layer
    uint8_t out;
  };
  // The expected screen values are (s * alpha + d * (255 - alpha)) / 255 with the fraction
  // dropped: for alpha 128, 38200 / 255 = 149.8 gives 149, and for 44, 46600 / 255 = 182.7 gives
  // 182.
  const Case cases[] = {
      {"Add saturates", MixOp::kAdd, 200, 100, -1, 255},
      {"Add", MixOp::kAdd, 20, 100, -1, 120},
      {"Sub saturates", MixOp::kSub, 100, 200, -1, 0},
      {"Sub", MixOp::kSub, 200, 100, -1, 100},
      {"And", MixOp::kAnd, 0xF0, 0x3C, -1, 0x30},
      {"Or", MixOp::kOr, 0xF0, 0x3C, -1, 0xFC},
      {"Xor", MixOp::kXor, 0xF0, 0x3C, -1, 0xCC},
      {"Screen 128", MixOp::kScreen, 200, 100, 128, 149},
      {"Screen 255 copies", MixOp::kScreen, 200, 100, 255, 100},
      {"Screen 0 keeps", MixOp::kScreen, 200, 100, 0, 200},
      {"Screen 44", MixOp::kScreen, 200, 100, 44, 182},
      {"Screen without alpha copies", MixOp::kScreen, 200, 100, -1, 100},
  };
  for (const Case& c : cases) {
    Image dst = GreyImage(2, 2, c.d);
    Image src = GreyImage(2, 2, c.s);
    if (c.alpha >= 0) {
      src.AlphaCreate();
      src.AlphaSet(uint8_t(c.alpha));
    }
    ASSERT_TRUE(Mix(dst, src, c.op, 0, 0)) << c.name;
    EXPECT_EQ(dst.GetPixelColor(1, 1, false), MakeRgb(c.out, c.out, c.out)) << c.name;
    EXPECT_FALSE(dst.AlphaIsValid()) << c.name;
  }
}

TEST(Mix, OffsetsPickThePartnerAndLeaveTheRest) {
  Image dst = GreyImage(10, 4, 0);
  Image src = GreyImage(5, 2, 90);
  // Document pixel (c, r) takes (c + dx, r + dy): dx = -2 puts the insert at column 2.
  ASSERT_TRUE(Mix(dst, src, MixOp::kAdd, -2, -1));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 10; ++c) {
      // The 5 x 2 insert covers columns 2 to 6 and rows 1 to 2; column 6 takes source column 6 - 2
      // = 4, its last.
      bool inside = c >= 2 && c < 7 && r >= 1 && r < 3;
      EXPECT_EQ(dst.GetPixelColor(c, r, false).rgbRed, inside ? 90 : 0) << c << "," << r;
    }
  EXPECT_TRUE(Mix(dst, src, MixOp::kAdd, 100, 0));  // no overlap: nothing to do
  EXPECT_FALSE(Mix(dst, src, MixOp(4), 0, 0));
}

TEST(Mix, IndexedTargetTakesTheNearestPaletteColour) {
  Image dst;
  dst.Create(2, 1, 1);
  dst.SetPalette({MakeRgb(0, 0, 0), MakeRgb(250, 250, 250)});
  Image src = GreyImage(2, 1, 200);
  Mix(dst, src, MixOp::kAdd, 0, 0);
  // 0 + 200 is 50 away from 250 but 200 away from 0 in each component, so index 1 wins.
  EXPECT_EQ(dst.GetPixelIndex(0, 0), 1);
  EXPECT_EQ(dst.GetBpp(), 1u);
}

TEST(Psnr, DifferenceOfOneGives48Point13) {
  Image a = GreyImage(4, 3, 100), b = GreyImage(4, 3, 101);
  // Four pixels fill 12 bytes exactly, so no equal padding byte dilutes the mean square of 1.
  ASSERT_EQ(a.GetEffWidth(), 12u);
  double value = PsnrOfBuffers(a.GetBits(), b.GetBits(), a.GetBufferSize());
  EXPECT_NEAR(value, 48.1308036086791, 1e-12);
}

TEST(Psnr, PaddingBytesCount) {
  Image a = GreyImage(3, 2, 0), b = GreyImage(3, 2, 0);  // rows of 9 pixel bytes and 3 padding
  b.GetBits(0)[10] = 24;                                 // a padding byte
  // N = 24, S = 576: MSE 24.
  EXPECT_NEAR(PsnrOfBuffers(a.GetBits(), b.GetBits(), 24), 20 * std::log10(255 / std::sqrt(24.0)),
              1e-12);
}

TEST(Psnr, IdenticalIsInfiniteAndEmptyIsUndefined) {
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(std::isinf(PsnrOfBuffers(bytes, bytes, 5)));
  EXPECT_TRUE(std::isnan(PsnrOfBuffers(bytes, bytes, 0)));
}

TEST(Psnr, WideSumMatchesThePlainLoop) {
  std::mt19937 gen(5);
  for (size_t n :
       {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{262144 + 33}, size_t{600001}}) {
    std::vector<uint8_t> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = uint8_t(gen());
      // Every third byte is the complement of its partner, so the difference there is 2 * a - 255
      // and can reach -255 or 255.
      b[i] = uint8_t(i % 3 ? gen() : 255 - a[i]);
    }
    uint64_t plain = 0;
    for (size_t i = 0; i < n; ++i) plain += uint64_t((a[i] - b[i]) * (a[i] - b[i]));
    EXPECT_EQ(SumSquaredDifferences(a.data(), b.data(), n), plain) << n;
  }
  // The worst case: every byte 0 against 255, long enough to need the lanes emptied.
  std::vector<uint8_t> zeros(1 << 20, 0), full(1 << 20, 255);
  // The total, 68,183,654,400, does not fit in 32 bits.
  EXPECT_EQ(SumSquaredDifferences(zeros.data(), full.data(), zeros.size()),
            uint64_t{65025} * zeros.size());
}

}  // namespace
}  // namespace lorvessan
