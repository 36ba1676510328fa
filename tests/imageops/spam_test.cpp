// The +-1 detectors on pictures small enough to work out by hand, and a clean photo that the
// whole analysis leaves alone.
#include <gtest/gtest.h>

#include <numeric>

#include "image/image.h"
#include "imageops/spam.h"
#include "imageops/steganalysis.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

// The feature of the chain of differences (a, b, c), each -3..3, in one of the two groups.
size_t Feature(int group, int a, int b, int c) {
  return size_t(group) * 343 + size_t(((a + 3) * 7 + (b + 3)) * 7 + (c + 3));
}

SampleRows Rows(int height, int width, int (*value)(int y, int x)) {
  SampleRows rows(size_t(height), std::vector<uint8_t>(size_t(width), 0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[size_t(y)][size_t(x)] = uint8_t(value(y, x));
  return rows;
}

TEST(Spam, FeaturesOfAFlatPictureAndOfARamp) {
  // Flat: every difference 0 in every direction, so Pr(0 | 0, 0) = 1 in both groups.
  const auto flat = SpamFeatures(Rows(5, 5, [](int, int) { return 77; }));
  EXPECT_DOUBLE_EQ(flat[Feature(0, 0, 0, 0)], 1.0);
  EXPECT_DOUBLE_EQ(flat[Feature(1, 0, 0, 0)], 1.0);
  EXPECT_DOUBLE_EQ(std::accumulate(flat.begin(), flat.end(), 0.0), 2.0);
  // A ramp rising to the right: right -1, left +1, up and down 0; the diagonals towards the
  // right fall by one (-1), those towards the left rise (+1). Each direction weighs 1/4.
  const auto ramp = SpamFeatures(Rows(4, 6, [](int, int x) { return 10 + x; }));
  EXPECT_DOUBLE_EQ(ramp[Feature(0, -1, -1, -1)], 0.25);
  EXPECT_DOUBLE_EQ(ramp[Feature(0, 1, 1, 1)], 0.25);
  EXPECT_DOUBLE_EQ(ramp[Feature(0, 0, 0, 0)], 0.5);
  EXPECT_DOUBLE_EQ(ramp[Feature(1, -1, -1, -1)], 0.5);
  EXPECT_DOUBLE_EQ(ramp[Feature(1, 1, 1, 1)], 0.5);
  EXPECT_DOUBLE_EQ(std::accumulate(ramp.begin(), ramp.end(), 0.0), 2.0);
  // Steps of 5 are clipped to 3.
  const auto steep = SpamFeatures(Rows(4, 6, [](int, int x) { return 5 * x; }));
  EXPECT_DOUBLE_EQ(steep[Feature(0, -3, -3, -3)], 0.25);
  // Too small for a chain of three differences: nothing at all.
  const auto tiny = SpamFeatures(Rows(3, 3, [](int y, int x) { return x * y; }));
  EXPECT_DOUBLE_EQ(std::accumulate(tiny.begin(), tiny.end(), 0.0), 0.0);
}

TEST(HcfCom, AFlatPictureHasAFlatCharacteristicFunction) {
  // One adjacency bin: |H(k, l)| is the same everywhere, so the centre of mass is the mean of
  // k + l over 0..127 in each direction, 127; the halved copy is flat too.
  const SampleRows flat = Rows(6, 6, [](int, int) { return 140; });
  EXPECT_NEAR(HcfCenterOfMass(flat), 127.0, 1e-9);
  EXPECT_NEAR(CalibratedHcfCom(flat), 1.0, 1e-12);
  EXPECT_EQ(HalveChannel(Rows(3, 5, [](int y, int x) { return 4 * y + x; })),
            (SampleRows{{2, 4}}));  // (0 + 1 + 4 + 5) / 4, (2 + 3 + 6 + 7) / 4
  EXPECT_EQ(HcfCenterOfMass(Rows(1, 9, [](int, int x) { return x; })), 0.0);
}

TEST(AnalysePicture, LeavesACleanPhotoAloneAndNamesEveryDetector) {
  Image rose;
  ASSERT_TRUE(rose.Load(testing::DataFile("imageops/rose.bmp")));
  const SteganalysisReport report = AnalysePicture(rose);
  EXPECT_FALSE(report.detected) << report.verdict;
  EXPECT_EQ(report.suspicious, report.detected);
  ASSERT_EQ(report.findings.size(), 5u);
  const char* names[] = {"chi-square", "RS", "SPA", "HCF-COM", "SPAM"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(report.findings[i].name, names[i]);
    EXPECT_FALSE(report.findings[i].detected) << names[i];
  }
  EXPECT_EQ(report.verdict.rfind("No sign of hidden data", 0), 0u) << report.verdict;
  EXPECT_NE(report.verdict.find("SPAM"), std::string::npos);
}

}  // namespace
}  // namespace lorvessan
