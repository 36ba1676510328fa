// TIFF colour models and sample kinds other readers take, against the 4 x 2 picture they were
// made from (tests/data/tiff/colours/source.png): white, red, black, grey 128, then green
// (10, 200, 30) and three white pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using Rgb = std::array<int, 3>;

const std::vector<Rgb> kSource = {{255, 255, 255}, {255, 0, 0},    {0, 0, 0},
                                  {128, 128, 128}, {10, 200, 30},  {255, 255, 255},
                                  {255, 255, 255}, {255, 255, 255}};

struct ColourCase {
  const char* file;
  int tolerance;  // the most any channel may be off
  int alpha;      // every pixel's alpha, -1 without an alpha layer
  std::vector<Rgb> expected = kSource;
};

const ColourCase kCases[] = {
    // 16-bit samples with associated alpha a quarter on, un-premultiplied exactly.
    {"rgb16_assoc_alpha.tif", 0, 64},
    {"rgb12.tif", 0, -1},
    {"rgb32.tif", 0, -1},
    {"rgb_float32.tif", 0, -1},
    // Inks without profile, as libtiff converts them: (255 - c) x (255 - k) / 255.
    {"cmyk16.tif", 1, -1},
    {"cmyk_unassoc_alpha.tif", 1, 127},
    // CIELab through littleCMS: L* 100 with a* = b* = 0 is white, L* 0 black; the rest as
    // the 8-bit Lab values ImageMagick stored give them (its white has b* = -1).
    {"lab8.tif",
     0,
     -1,
     {{255, 255, 255},
      {251, 0, 8},
      {0, 0, 0},
      {128, 128, 130},
      {0, 202, 19},
      {254, 255, 255},
      {254, 255, 255},
      {254, 255, 255}}},
};

TEST(TiffColours, EachReadsAsItsSource) {
  for (const ColourCase& c : kCases) {
    SCOPED_TRACE(c.file);
    Image img;
    ASSERT_TRUE(img.Load(DataFile(std::string("tiff/colours/") + c.file), kFormatUnknown))
        << img.GetLastError();
    ASSERT_EQ(img.GetWidth(), 4u);
    ASSERT_EQ(img.GetHeight(), 2u);
    EXPECT_EQ(img.AlphaIsValid(), c.alpha >= 0);
    for (int i = 0; i < 8; ++i) {
      const int32_t x = i % 4, y = 1 - i / 4;  // library rows are bottom-up
      RGBQuad p = img.GetPixelColor(x, y, true);
      const Rgb got = {p.rgbRed, p.rgbGreen, p.rgbBlue};
      for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(got[k] - c.expected[i][k]), c.tolerance) << "pixel " << i;
      if (c.alpha >= 0) {
        EXPECT_EQ(img.AlphaGet(x, y), c.alpha) << "pixel " << i;
      }
    }
  }
}

// 4e9 pixels an inch is more than PNG and BMP can store per metre: left out, not wrapped.
TEST(TiffColours, AResolutionNoFormatCanHoldIsLeftOut) {
  Image img;
  ASSERT_TRUE(img.Load(DataFile("tiff/colours/resolution_4e9.tif"), kFormatUnknown));
  EXPECT_FALSE(img.GetMetadata().HasResolution());
}

// Captions and keywords of a JPEG's Photoshop segment go into a TIFF's Photoshop and IPTC tags
// and come back as the same segment.
TEST(TiffColours, PhotoshopResourcesAndIptcAreKept) {
  const std::string iptc = std::string("\x1C\x02\x78\x00\x05", 5) + "hello";  // a caption
  std::string resource =
      std::string("8BIM\x04\x04\x00\x00", 8) + std::string("\0\0\0", 3) + char(iptc.size()) + iptc;
  if (resource.size() % 2) resource += '\0';
  const std::string segment = std::string("Photoshop 3.0\0", 14) + resource;
  Image img;
  ASSERT_TRUE(img.Create(4, 4, 24));
  img.GetMetadata().photoshop = {std::vector<uint8_t>(segment.begin(), segment.end())};
  std::vector<uint8_t> tiff;
  ASSERT_TRUE(img.Encode(tiff, kFormatTif));
  EXPECT_NE(std::search(tiff.begin(), tiff.end(), iptc.begin(), iptc.end()), tiff.end());
  Image back;
  ASSERT_TRUE(back.Decode(tiff.data(), tiff.size(), kFormatTif));
  EXPECT_EQ(back.GetMetadata().photoshop, img.GetMetadata().photoshop);
}

}  // namespace
}  // namespace lorvessan
