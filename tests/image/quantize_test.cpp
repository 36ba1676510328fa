// The reduction to a palette that GIF and PNG exports make: palette choice and error diffusion.
#include <gtest/gtest.h>

#include <cmath>

#include "image/image.h"
#include "image/quantize.h"
#include "library_formats_util.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using namespace libfmt;
using testing::DataFile;

// Measures how much a picture loses when DecreaseBpp reduces it to a palette, and checks what the
// reduction must preserve or refuse. Cube676 and Rgb332 build fixed palettes as rivals to the one
// chosen from the picture. ReducedPsnr scores each of them against the original, and the
// parameterised test compares the scores for every Photo. The remaining tests use small synthetic
// images whose right answer is known beforehand.
std::vector<RGBQuad> Cube676() {  // 6 red x 7 green x 6 blue levels, 252 colours
  std::vector<RGBQuad> p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back(MakeRgb(uint8_t(r * 51), uint8_t(g * 255 / 6), uint8_t(b * 51)));
  // DecreaseBpp receives a bare pointer without a length, so the 252 colours are filled up to the
  // 256 entries that an 8-bit index can name.
  p.resize(256);
  return p;
}

// The index itself holds the colour: three bits of red, three of green, two of blue. Index 181
// (10110101) gives red 5, green 5 and blue 1, which scale to 182, 182 and 85.
std::vector<RGBQuad> Rgb332() {
  std::vector<RGBQuad> p;
  for (int i = 0; i < 256; ++i)
    p.push_back(MakeRgb(uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7),
                        uint8_t((i & 3) * 85)));
  return p;
}

// Reduces a copy, so the photo stays intact as the reference for the next call. A null palette
// lets DecreaseBpp choose its own. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
double ReducedPsnr(const Image& photo, const RGBQuad* palette, bool diffusion) {
  Image reduced;
  reduced.Copy(photo);
  EXPECT_TRUE(reduced.DecreaseBpp(8, diffusion, palette, 0)) << reduced.GetLastError();
  EXPECT_EQ(reduced.GetBpp(), 8u);
  return RgbPsnr(photo, reduced);
}

// The maker is a plain function pointer, so a lambda given here must not capture anything. It runs
// inside the test, not when the suite is registered.
struct Photo {
  const char* name;
  Image (*make)();
};

class QuantizePhotoTest : public ::testing::TestWithParam<Photo> {};

TEST_P(QuantizePhotoTest, ChosenPaletteBeatsFixedPalettes) {
  Image photo = GetParam().make();
  ASSERT_TRUE(photo.IsValid());
  std::vector<RGBQuad> cube = Cube676(), rgb332 = Rgb332();
  double chosen = ReducedPsnr(photo, nullptr, true);
  // This figure is only recorded and printed; no expectation depends on it.
  double chosen_flat = ReducedPsnr(photo, nullptr, false);
  double fixed_cube = ReducedPsnr(photo, cube.data(), true);
  double fixed_332 = ReducedPsnr(photo, rgb332.data(), true);
  RecordProperty("psnr_chosen_diffused", std::to_string(chosen));
  RecordProperty("psnr_chosen_nearest", std::to_string(chosen_flat));
  RecordProperty("psnr_cube676_diffused", std::to_string(fixed_cube));
  RecordProperty("psnr_rgb332_diffused", std::to_string(fixed_332));
  std::cout << GetParam().name << ": chosen+FS " << chosen << " dB, chosen nearest " << chosen_flat
            << " dB, 6x7x6+FS " << fixed_cube << " dB, 3-3-2+FS " << fixed_332 << " dB\n";
  EXPECT_GT(chosen, 28.0);
  // A lead of 3 dB means about half the mean squared error of the fixed palette.
  EXPECT_GT(chosen, fixed_cube + 3.0);
  EXPECT_GT(chosen, fixed_332 + 3.0);
}

INSTANTIATE_TEST_SUITE_P(Photos, QuantizePhotoTest,
                         ::testing::Values(Photo{"rose",
                                                 [] {
                                                   Image img;
                                                   img.Load(DataFile("imageops/rose.bmp"));
                                                   return img;
                                                 }},
                                           Photo{"photo_like_512",
                                                 [] { return testing::PhotoLikeImage(512, 512); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecreaseBpp, AnImageWithFewColoursKeepsThemExactly) {
  // Four bits allow at most 16 colours, far fewer than the 256 places available, so nothing needs
  // to be merged.
  Image img = MakeIndexed(40, 20, 4);
  ASSERT_TRUE(img.IncreaseBpp(24));
  Image reduced;
  reduced.Copy(img);
  ASSERT_TRUE(reduced.DecreaseBpp(8, true));
  // PSNR is infinite only when the error is zero, so a single changed channel would fail this.
  EXPECT_TRUE(std::isinf(RgbPsnr(img, reduced)));
}

TEST(DecreaseBpp, DiffusionKeepsTheMeanOfAFlatColour) {
  // Mid grey on a black-and-white palette: diffusion gives about half white pixels, the
  // nearest colour alone gives one colour throughout.
  const std::vector<RGBQuad> bw = {MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)};
  // Builds a fresh image on each call, because DecreaseBpp changes the image it is called on.
  auto white_share = [&](bool diffusion) {
    Image img;
    img.Create(64, 64, 24);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x)
        img.SetPixelColor(int32_t(x), int32_t(y), MakeRgb(128, 128, 128));
    EXPECT_TRUE(img.DecreaseBpp(1, diffusion, bw.data()));
    EXPECT_EQ(img.GetPalette(), bw);
    int white = 0;
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) white += img.GetPixelIndex(int32_t(x), int32_t(y));
    return white / 4096.0;
  };
  // The share is about 0.502; the tolerance of 0.02 allows some 82 of the 4096 pixels either way.
  EXPECT_NEAR(white_share(true), 128.0 / 255.0, 0.02);
  double flat = white_share(false);
  EXPECT_TRUE(flat == 0.0 || flat == 1.0);
}

TEST(DecreaseBpp, KeepsAlphaAndQuality) {
  Image img = testing::PhotoLikeImage(50, 30);
  AddAlpha(img, false);
  img.SetJpegQuality(33);
  Image before;
  before.Copy(img);
  ASSERT_TRUE(img.DecreaseBpp(8, true));
  EXPECT_EQ(img.GetWidth(), 50u);
  // Rows are padded to a multiple of four bytes: 50 one-byte pixels take 52.
  EXPECT_EQ(img.GetEffWidth(), 52u);
  EXPECT_EQ(img.GetJpegQuality(), 33);
  ASSERT_TRUE(img.AlphaIsValid());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(img.AlphaGet(x, y), before.AlphaGet(x, y));
}

TEST(DecreaseBpp, RefusesWhatItCannotDo) {
  Image empty;
  EXPECT_FALSE(empty.DecreaseBpp(8, true));
  EXPECT_FALSE(empty.GetLastError().empty());
  Image img = MakeTrueColor(8, 8);
  EXPECT_FALSE(img.DecreaseBpp(16, true));
  EXPECT_EQ(img.GetBpp(), 24u);
  Image four = MakeIndexed(8, 8, 4);
  // Going from 4 to 8 bits would be an increase, which is refused with the depth left as it was.
  EXPECT_FALSE(four.DecreaseBpp(8, true));
  EXPECT_EQ(four.GetBpp(), 4u);
  Image eight = MakeIndexed(8, 8, 8);
  std::vector<uint8_t> bits(eight.GetBits(), eight.GetBits() + eight.GetBufferSize());
  EXPECT_TRUE(eight.DecreaseBpp(8, true));  // already there: nothing changes
  EXPECT_EQ(std::vector<uint8_t>(eight.GetBits(), eight.GetBits() + eight.GetBufferSize()), bits);
}

TEST(ChoosePalette, NeverExceedsTheCount) {
  Image img = testing::PhotoLikeImage(64, 64);
  // The check is an upper bound, as fewer colours may come back than were asked for; 255 covers a
  // count that is no power of two.
  for (uint32_t n : {1u, 2u, 16u, 255u, 256u}) EXPECT_LE(ChoosePalette(img, n).size(), n);
  EXPECT_TRUE(ChoosePalette(Image(), 256).empty());
}

}  // namespace
}  // namespace lorvessan
