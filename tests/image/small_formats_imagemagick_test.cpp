// ImageMagick as a second opinion: it decodes every fixture and every file our writers make for
// the small formats, and must see the same pixels we do. Skipped where `convert` is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "image/codec.h"
#include "image/image.h"
#include "small_formats_util.h"
#include "support/temp_dir.h"

namespace lorvessan::small_formats {
namespace {

using lorvessan::testing::DataFile;
using lorvessan::testing::TempDir;

// Compares our decode with ImageMagick's, pixel by pixel, alpha included (opaque when absent).
// Five-bit channels may differ by one: we round when scaling them to eight bits, it truncates.
::testing::AssertionResult SameAsImageMagick(const Image& ours, const std::string& path,
                                             int tolerance = 0) {
  uint32_t w = 0, h = 0;
  auto rgba = ImageMagickRgba(path, w, h);
  if (!rgba) return ::testing::AssertionFailure() << "ImageMagick could not read " << path;
  if (w != ours.GetWidth() || h != ours.GetHeight())
    return ::testing::AssertionFailure() << "ImageMagick sees " << w << "x" << h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int32_t row = int32_t(h - 1 - y);
      RGBQuad c = ours.GetPixelColor(int32_t(x), row, false);
      const uint8_t a = ours.AlphaIsValid() ? ours.AlphaGet(int32_t(x), row) : 255;
      const uint8_t* p = rgba->data() + (size_t(y) * w + x) * 4;
      auto near = [&](uint8_t u, uint8_t v) { return std::abs(int(u) - int(v)) <= tolerance; };
      if (!near(p[0], c.rgbRed) || !near(p[1], c.rgbGreen) || !near(p[2], c.rgbBlue) || p[3] != a)
        return ::testing::AssertionFailure()
               << path << " pixel " << x << "," << y << ": ours " << int(c.rgbRed) << ","
               << int(c.rgbGreen) << "," << int(c.rgbBlue) << "," << int(a) << " ImageMagick "
               << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3]);
    }
  return ::testing::AssertionSuccess();
}

TEST(SmallFormatsImageMagick, DecodesEveryFixtureAsWeDo) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  int checked = 0;
  for (const char* dir : {"ico", "tga", "pcx", "wbmp", "pnm", "ras"}) {
    for (const auto& entry : std::filesystem::directory_iterator(DataFile(dir))) {
      const std::string path = entry.path().string();
      // ImageMagick reads black as 1 in one-bit PCX files, against the format (see the fixture
      // test), and unpacks byte-encoded Sun rasters of odd width into a buffer without the row
      // padding, which cuts off the end of the last row.
      if (entry.path().filename() == "im_1.pcx" || entry.path().filename() == "ras8_rle_grey.ras")
        continue;
      Image ours;
      if (!ours.Load(path)) continue;  // files meant to fail are covered elsewhere
      const std::string name = entry.path().filename().string();
      const bool five_bit =
          name == "tga15.tga" || name == "tga16_alpha.tga" || name == "tga8_rle_cmap16.tga";
      EXPECT_TRUE(SameAsImageMagick(ours, path, five_bit ? 1 : 0));
      ++checked;
    }
  }
  EXPECT_GT(checked, 25);
}

struct Written {
  int format;
  Source source;
};

class SmallFormatsWrittenForImageMagick : public ::testing::TestWithParam<Written> {};

TEST_P(SmallFormatsWrittenForImageMagick, ReadsOurFileAsWeWroteIt) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Written& t = GetParam();
  const Image src = MakeSource(t.source);
  TempDir dir;
  const std::string path = dir.File(std::string("ours.") + FindCodec(t.format)->name);
  ASSERT_TRUE(src.Save(path, t.format)) << src.GetLastError();
  Image ours;
  ASSERT_TRUE(ours.Load(path)) << ours.GetLastError();
  EXPECT_TRUE(SameAsImageMagick(ours, path));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SmallFormatsWrittenForImageMagick,
    ::testing::Values(Written{kFormatIco, Source::kMono}, Written{kFormatIco, Source::kIndexed4},
                      Written{kFormatIco, Source::kIndexed8}, Written{kFormatIco, Source::kRgb24},
                      Written{kFormatIco, Source::kRgba32}, Written{kFormatTga, Source::kIndexed8},
                      Written{kFormatTga, Source::kGrey8}, Written{kFormatTga, Source::kRgb24},
                      Written{kFormatTga, Source::kRgba32}, Written{kFormatPcx, Source::kIndexed8},
                      Written{kFormatPcx, Source::kRgb24}, Written{kFormatWbmp, Source::kMono},
                      Written{kFormatPnm, Source::kGrey8}, Written{kFormatPnm, Source::kRgb24},
                      Written{kFormatRas, Source::kIndexed8}, Written{kFormatRas, Source::kRgb24}),
    [](const ::testing::TestParamInfo<Written>& info) {
      return std::string(FindCodec(info.param.format)->name) + "_" + SourceName(info.param.source);
    });

}  // namespace
}  // namespace lorvessan::small_formats
