// The three detectors against a picture small enough to count by hand, and against a photo
// whose every lowest bit was replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "image/image.h"
#include "imageops/steganalysis.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

// Two rows of eight samples; RS sees four groups, SPA fourteen pairs.
const std::vector<std::vector<uint8_t>> kRows = {{14, 11, 16, 14, 17, 17, 14, 14},
                                                 {10, 12, 13, 17, 12, 12, 12, 12}};

TEST(ChiSquareAttack, PoolsSmallPairsAndGivesTheUpperTail) {
  std::vector<uint64_t> h(256, 0);
  h[10] = 30, h[11] = 10;  // expected 20: (30 - 20)^2 / 20 = 5
  h[20] = 12, h[21] = 8;   // expected 10: 0.4
  h[40] = 3, h[41] = 1;    // expected 2 and 3: pooled, observed 7 against 5: 0.8
  h[50] = 4, h[51] = 2;
  ChiSquareResult r = ChiSquareAttack(h);
  EXPECT_NEAR(r.statistic, 6.2, 1e-12);
  EXPECT_EQ(r.degrees_of_freedom, 2);
  // With two degrees of freedom the upper tail is exp(-chi^2 / 2).
  EXPECT_NEAR(r.p_value, std::exp(-3.1), 1e-12);
}

TEST(RsAnalysis, CountsRegularAndSingularGroupsByHand) {
  // (14 11 16 14): f 10; M gives (14 10 17 14), f 14, regular; -M (14 12 15 14), f 6, singular.
  // (17 17 14 14): f 3;  M (17 16 15 14), f 3, neither;          -M (17 18 13 14), f 7, regular.
  // (10 12 13 17): f 7;  M (10 13 12 17), f 9, regular;          -M (10 11 14 17), f 7, neither.
  // (12 12 12 12): f 0;  M and -M both give f 2, regular.
  RsChannel rs = RsAnalysis(kRows);
  EXPECT_EQ(rs.groups, 4u);
  EXPECT_DOUBLE_EQ(rs.plain.r_m, 0.75);
  EXPECT_DOUBLE_EQ(rs.plain.s_m, 0.0);
  EXPECT_DOUBLE_EQ(rs.plain.r_neg, 0.5);
  EXPECT_DOUBLE_EQ(rs.plain.s_neg, 0.25);
  EXPECT_DOUBLE_EQ(rs.flipped.r_m, 0.5);
  EXPECT_DOUBLE_EQ(rs.flipped.s_m, 0.5);
  EXPECT_DOUBLE_EQ(rs.flipped.r_neg, 1.0);
  EXPECT_DOUBLE_EQ(rs.flipped.s_neg, 0.0);
  // d0 = 0.75, d1 = 0, d-0 = 0.25, d-1 = 1: 1.5 x^2 - 3 x + 0.5 = 0, x = 1 - sqrt(6) / 3.
  const double x = 1 - std::sqrt(6.0) / 3;
  EXPECT_NEAR(rs.estimate, x / (x - 0.5), 1e-12);
}

TEST(SamplePairAnalysis, CountsTraceSetsByHand) {
  // Row 1: (14,11) X, (11,16) X, (16,14) Y, (14,17) Y, (17,17) Z, (17,14) Y, (14,14) Z.
  // Row 2: (10,12) X, (12,13) Y and W, (13,17) Y, (17,12) Y, then three times (12,12) Z.
  SpaChannel spa = SamplePairAnalysis(kRows);
  EXPECT_EQ(spa.counts.pairs, 14u);
  EXPECT_EQ(spa.counts.x, 3u);
  EXPECT_EQ(spa.counts.y, 6u);
  EXPECT_EQ(spa.counts.z, 5u);
  EXPECT_EQ(spa.counts.w, 1u);
  // (1 + 5) / 2 p^2 + (6 - 14) p + (6 - 3) = 0: p = (4 - sqrt(7)) / 3.
  EXPECT_NEAR(spa.estimate, (4 - std::sqrt(7.0)) / 3, 1e-12);
}

TEST(AnalysePicture, ReadsTheChannelsOfATrueColourPicture) {
  Image picture;
  ASSERT_TRUE(picture.Create(8, 2, 24));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 8; ++x)  // top row first in kRows, bottom row first in the buffer
      picture.SetPixelColor(x, 1 - y, MakeRgb(200, kRows[size_t(y)][size_t(x)], 90));
  SteganalysisReport report = AnalysePicture(picture);
  ASSERT_EQ(report.channels, (std::vector<std::string>{"red", "green", "blue"}));
  EXPECT_NEAR(report.spa[1].estimate, (4 - std::sqrt(7.0)) / 3, 1e-12);
  EXPECT_EQ(report.spa[0].counts.z, 14u);
  EXPECT_TRUE(report.suspicious);
}

TEST(AnalysePicture, FlagsAPhotoWhoseLowestBitsWereAllReplaced) {
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("imageops/rose.bmp")));
  std::mt19937 random(7);
  for (uint32_t row = 0; row < photo.GetHeight(); ++row)
    for (uint32_t i = 0; i < photo.GetWidth() * 3; ++i)
      photo.GetBits(row)[i] = uint8_t((photo.GetBits(row)[i] & 0xFE) | (random() & 1));
  SteganalysisReport report = AnalysePicture(photo);
  EXPECT_GT(report.chi_square.p_value, 0.5);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_GT(report.rs[c].estimate, 0.5) << report.channels[c];
    EXPECT_GT(report.spa[c].estimate, 0.5) << report.channels[c];
  }
  EXPECT_TRUE(report.suspicious);
  EXPECT_EQ(report.verdict.rfind("Likely hidden data", 0), 0u) << report.verdict;
}

}  // namespace
}  // namespace lorvessan
