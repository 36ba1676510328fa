// Fixtures, round trips and detection for the formats with our own codecs: ICO, TGA, PCX,
// WBMP, WMF, PNM and Sun raster.
#include <gtest/gtest.h>

#include "image/codec.h"
#include "image/image.h"
#include "small_formats_util.h"
#include "support/temp_dir.h"

namespace lorvessan::small_formats {
namespace {

using lorvessan::testing::DataFile;
using lorvessan::testing::TempDir;

// How a fixture's colours follow from the shared 7 x 5 pattern. The mono kinds use the pattern
// index modulo 2, with 0 as black or, inverted, as white. The two 555 kinds pass the colour
// through five bits a channel, and kIndexed16As555 starts from the 16-colour palette instead of
// the RGB pattern.
enum class Colors {
  kRgb,
  kGrey,
  kMono,
  kMonoInverted,
  kIndexed16,
  kRgb555,
  kIndexed16As555,
  kDoubled
};
// kNone means the decoded image must have no alpha layer at all, which is stricter than being
// opaque everywhere. The other kinds require a layer and fix its value at each pixel.
enum class Alpha { kNone, kPattern, kDiagonalMask, kBit };

// One file and what it must decode to. bpp is the depth of the decoded image, not of the file:
// alpha lives in a layer of its own, so a 32-bit Targa is listed as 24 with an Alpha kind.
struct Fixture {
  const char* file;
  int format;
  uint32_t bpp;
  Colors colors;
  Alpha alpha;
};

// Cuts a channel to five bits and scales it back to eight with rounding; the 15 is half of 31,
// rounded down. For example 37 becomes 4, then (1020 + 15) / 31 = 33, while 255 becomes 31 and
// returns to 255.
uint8_t Five(uint8_t v) { return uint8_t(((v >> 3) * 255 + 15) / 31); }

// Takes top-down coordinates, as the pattern functions do; the caller turns the row over for the
// library.
RGBQuad ExpectedColor(const Fixture& f, int x, int y) {
  switch (f.colors) {
    case Colors::kGrey: {
      uint8_t g = PatternGrey(x, y);
      return MakeRgb(g, g, g);
    }
    case Colors::kMono:
      return PatternIndex(x, y, 2) == 0 ? MakeRgb(0, 0, 0) : MakeRgb(255, 255, 255);
    case Colors::kMonoInverted:
      return PatternIndex(x, y, 2) == 0 ? MakeRgb(255, 255, 255) : MakeRgb(0, 0, 0);
    case Colors::kIndexed16:
      return PatternPalette(PatternIndex(x, y, 16), 16);
    case Colors::kRgb555: {
      RGBQuad c = PatternRgb(x, y);
      return MakeRgb(Five(c.rgbRed), Five(c.rgbGreen), Five(c.rgbBlue));
    }
    case Colors::kIndexed16As555: {
      RGBQuad c = PatternPalette(PatternIndex(x, y, 16), 16);
      return MakeRgb(Five(c.rgbRed), Five(c.rgbGreen), Five(c.rgbBlue));
    }
    // Each pattern pixel fills a 2 x 2 block, so pixel (5, 3) of the 14 x 10 picture is pattern
    // pixel (2, 1), which is (85, 81, 7).
    case Colors::kDoubled:
      return PatternRgb(x / 2, y / 2);
    default:
      return PatternRgb(x, y);
  }
}

uint8_t ExpectedAlpha(const Fixture& f, int x, int y) {
  switch (f.alpha) {
    case Alpha::kPattern:
      return PatternAlpha(x, y);
    case Alpha::kDiagonalMask:
      return x == y ? 0 : 255;
    case Alpha::kBit:
      // One alpha bit keeps only whether the pattern alpha reaches 128: pixel (3, 0) has 120 and
      // becomes 0, pixel (3, 1) has 130 and becomes 255.
      return PatternAlpha(x, y) >= 128 ? 255 : 0;
    default:
      return 255;
  }
}

class SmallFormatFixture : public ::testing::TestWithParam<Fixture> {};

// Passing kFormatUnknown makes the content decide the codec, so this covers detection as well as
// decoding. The size is asserted before the loops because they address pixels by the expected
// width and height, and the asserts inside them stop at the first wrong pixel.
TEST_P(SmallFormatFixture, DecodesEveryPixelWithDetection) {
  const Fixture& f = GetParam();
  Image img;
  ASSERT_TRUE(img.Load(DataFile(f.file), kFormatUnknown)) << img.GetLastError();
  EXPECT_EQ(img.GetType(), f.format);
  // Only the icon with two sizes is doubled: the larger of its images has to be the one loaded.
  const int w = f.colors == Colors::kDoubled ? 2 * kW : kW;
  const int h = f.colors == Colors::kDoubled ? 2 * kH : kH;
  ASSERT_EQ(img.GetWidth(), uint32_t(w));
  ASSERT_EQ(img.GetHeight(), uint32_t(h));
  EXPECT_EQ(img.GetBpp(), f.bpp);
  EXPECT_EQ(img.AlphaIsValid(), f.alpha != Alpha::kNone);
  if (f.colors == Colors::kGrey) {
    EXPECT_TRUE(img.IsGrayScale());
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int row = h - 1 - y;  // library row of the top-down row y
      ASSERT_EQ(img.GetPixelColor(x, row, false), ExpectedColor(f, x, y))
          << "pixel " << x << "," << y;
      if (f.alpha != Alpha::kNone) {
        ASSERT_EQ(img.AlphaGet(x, row), ExpectedAlpha(f, x, y)) << x << "," << y;
      }
    }
  }
}

// The same decode with the format named instead of detected.
TEST_P(SmallFormatFixture, DecodesWithTheFormatGiven) {
  // The test above holds the detected decode to the pattern, so here it is enough that both
  // decodes agree, alpha included.
  const Fixture& f = GetParam();
  Image detected, named;
  ASSERT_TRUE(detected.Load(DataFile(f.file), kFormatUnknown));
  ASSERT_TRUE(named.Load(DataFile(f.file), f.format)) << named.GetLastError();
  EXPECT_TRUE(SamePixels(detected, named, true));
}

// The pattern has only 35 pixels, so an 8-bit palette can hold its colours exactly; that is why
// colour-mapped files such as im_8.pcx are listed as kRgb. Files with 16-bit samples are listed
// with the depth and colours of their 8-bit counterparts, since they must come out reduced to
// eight bits.
INSTANTIATE_TEST_SUITE_P(
    Files, SmallFormatFixture,
    ::testing::Values(
        Fixture{"ico/im_32.ico", kFormatIco, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"ico/im_alpha.ico", kFormatIco, 24, Colors::kRgb, Alpha::kPattern},
        Fixture{"ico/im_cursor.cur", kFormatIco, 24, Colors::kRgb, Alpha::kPattern},
        Fixture{"ico/im_two_sizes.ico", kFormatIco, 24, Colors::kDoubled, Alpha::kNone},
        Fixture{"ico/ico4_mask.ico", kFormatIco, 4, Colors::kIndexed16, Alpha::kDiagonalMask},
        Fixture{"tga/im_24.tga", kFormatTga, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"tga/im_24_rle.tga", kFormatTga, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"tga/im_8_cmap.tga", kFormatTga, 8, Colors::kRgb, Alpha::kNone},
        Fixture{"tga/im_8_grey.tga", kFormatTga, 8, Colors::kGrey, Alpha::kNone},
        Fixture{"tga/im_32.tga", kFormatTga, 24, Colors::kRgb, Alpha::kPattern},
        Fixture{"tga/tga24_top.tga", kFormatTga, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"tga/tga15.tga", kFormatTga, 24, Colors::kRgb555, Alpha::kNone},
        Fixture{"tga/tga16_alpha.tga", kFormatTga, 24, Colors::kRgb555, Alpha::kBit},
        Fixture{"tga/tga8_rle_cmap16.tga", kFormatTga, 8, Colors::kIndexed16As555, Alpha::kNone},
        Fixture{"pcx/im_24.pcx", kFormatPcx, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"pcx/im_8.pcx", kFormatPcx, 8, Colors::kRgb, Alpha::kNone},
        // ImageMagick stores black as 1 in one-bit PCX files, against the format's (and its own
        // header palette's) 0 for black, so this file reads inverted.
        Fixture{"pcx/im_1.pcx", kFormatPcx, 1, Colors::kMonoInverted, Alpha::kNone},
        Fixture{"pcx/pcx4_planar.pcx", kFormatPcx, 4, Colors::kIndexed16, Alpha::kNone},
        Fixture{"wbmp/im_1.wbmp", kFormatWbmp, 1, Colors::kMono, Alpha::kNone},
        Fixture{"wmf/dibstretchblt24.wmf", kFormatWmf, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"wmf/stretchdib4.wmf", kFormatWmf, 4, Colors::kIndexed16, Alpha::kNone},
        Fixture{"wmf/setdibtodev24.wmf", kFormatWmf, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"pnm/im_p1.pbm", kFormatPnm, 1, Colors::kMono, Alpha::kNone},
        Fixture{"pnm/im_p2.pgm", kFormatPnm, 8, Colors::kGrey, Alpha::kNone},
        Fixture{"pnm/im_p3.ppm", kFormatPnm, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"pnm/im_p4.pbm", kFormatPnm, 1, Colors::kMono, Alpha::kNone},
        Fixture{"pnm/im_p5.pgm", kFormatPnm, 8, Colors::kGrey, Alpha::kNone},
        Fixture{"pnm/im_p6.ppm", kFormatPnm, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"pnm/im_p5_16.pgm", kFormatPnm, 8, Colors::kGrey, Alpha::kNone},
        Fixture{"pnm/im_p6_16.ppm", kFormatPnm, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"ras/im_24.ras", kFormatRas, 24, Colors::kRgb, Alpha::kNone},
        Fixture{"ras/im_8.ras", kFormatRas, 8, Colors::kRgb, Alpha::kNone},
        Fixture{"ras/im_1.ras", kFormatRas, 1, Colors::kMono, Alpha::kNone},
        Fixture{"ras/im_32.ras", kFormatRas, 24, Colors::kRgb, Alpha::kPattern}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "ico/im_32.ico"
      // becomes "ico_im_32_ico". Names must also stay unique after the replacement. The cast is
      // there because isalnum is undefined for negative char values.
      std::string name = info.param.file;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The Sun raster fixture with byte-encoded runs, the 0x80 escape and no colour map: grey, with
// one extra row made by a single run.
TEST(SmallFormats, SunRasterRunsAndEscapes) {
  Image img;
  ASSERT_TRUE(img.Load(DataFile("ras/ras8_rle_grey.ras"))) << img.GetLastError();
  ASSERT_EQ(img.GetWidth(), uint32_t(kW));
  // The extra row is the last one from the top and therefore library row 0. It moves the pattern
  // up by one, so top-down row y is library row kH - y here, not kH - 1 - y.
  ASSERT_EQ(img.GetHeight(), uint32_t(kH + 1));
  EXPECT_TRUE(img.IsGrayScale());
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // The pattern has 59 at this pixel, but the fixture holds 0x80, the byte that introduces a
      // run. A literal 0x80 is stored as 0x80 0x00, and a reader that missed this would also
      // misplace what follows.
      uint8_t want = (y == 2 && x == 1) ? 0x80 : PatternGrey(x, y);
      ASSERT_EQ(img.GetPixelIndex(x, kH - y), want) << x << "," << y;
    }
  }
  for (int x = 0; x < kW; ++x) EXPECT_EQ(img.GetPixelIndex(x, 0), 0x2A);
}

// A PNG-compressed icon entry is the largest image; it decodes through the PNG codec when
// there is one, and is refused clearly when there is not.
TEST(SmallFormats, IconWithPngEntry) {
  Image img;
  const Codec* png = FindCodec(kFormatPng);
  // The codec may be missing or may lack a decoder. Either way the load has to fail with exactly
  // this message, and the pixel checks below do not apply.
  if (png == nullptr || png->decode == nullptr) {
    EXPECT_FALSE(img.Load(DataFile("ico/ico_png.ico")));
    EXPECT_EQ(img.GetLastError(), "ICO: PNG-compressed icon images are not supported");
    return;
  }
  ASSERT_TRUE(img.Load(DataFile("ico/ico_png.ico"))) << img.GetLastError();
  // The type is that of the container, although the pixels came through the PNG codec.
  EXPECT_EQ(img.GetType(), kFormatIco);
  ASSERT_EQ(img.GetWidth(), uint32_t(kW));
  ASSERT_EQ(img.GetHeight(), uint32_t(kH));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(img.GetPixelColor(x, kH - 1 - y, false), PatternRgb(x, y));
  }
}

// One writer and one kind of source image. Where the format or its writer has no matching depth,
// bpp differs from the source's: a 4-bit image comes back from TGA with 8 bits, and an indexed one
// from PNM with 24.
struct RoundTrip {
  int format;
  Source source;
  uint32_t bpp;  // of the image read back
  bool alpha;    // alpha survives
};

// Gives names made of the codec's name and the source's. FindCodec's result is used unchecked, so
// each format in the table needs a registered codec, and a pair of format and source may appear
// only once or two tests would share a name.
std::string RoundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
  return std::string(FindCodec(info.param.format)->name) + "_" + SourceName(info.param.source);
}

class SmallFormatRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Saves under the codec's name as extension and loads with the format left open, so the writer's
// output must also be recognised by its content. Colours are compared, not palette indices, which
// lets a file that comes back at another depth still match.
TEST_P(SmallFormatRoundTrip, SaveThenLoadKeepsPixels) {
  const RoundTrip& t = GetParam();
  const Image src = MakeSource(t.source);
  TempDir dir;
  const std::string path = dir.File(std::string("x.") + FindCodec(t.format)->name);
  ASSERT_TRUE(src.Save(path, t.format)) << src.GetLastError();
  Image back;
  ASSERT_TRUE(back.Load(path, kFormatUnknown)) << back.GetLastError();
  EXPECT_EQ(back.GetType(), t.format);
  EXPECT_EQ(back.GetBpp(), t.bpp);
  EXPECT_EQ(back.AlphaIsValid(), t.alpha);
  EXPECT_TRUE(SamePixels(src, back, t.alpha));
  // A grey image must also come back with a grey palette; equal colours alone would not show that.
  if (t.source == Source::kGrey8 && t.bpp == 8) {
    EXPECT_TRUE(back.IsGrayScale());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SmallFormatRoundTrip,
                         ::testing::Values(RoundTrip{kFormatIco, Source::kMono, 1, false},
                                           RoundTrip{kFormatIco, Source::kIndexed4, 4, false},
                                           RoundTrip{kFormatIco, Source::kIndexed8, 8, false},
                                           RoundTrip{kFormatIco, Source::kRgb24, 24, false},
                                           RoundTrip{kFormatIco, Source::kRgba32, 24, true},
                                           RoundTrip{kFormatTga, Source::kIndexed4, 8, false},
                                           RoundTrip{kFormatTga, Source::kIndexed8, 8, false},
                                           RoundTrip{kFormatTga, Source::kGrey8, 8, false},
                                           RoundTrip{kFormatTga, Source::kRgb24, 24, false},
                                           RoundTrip{kFormatTga, Source::kRgba32, 24, true},
                                           RoundTrip{kFormatPcx, Source::kMono, 8, false},
                                           RoundTrip{kFormatPcx, Source::kIndexed8, 8, false},
                                           RoundTrip{kFormatPcx, Source::kGrey8, 8, false},
                                           RoundTrip{kFormatPcx, Source::kRgb24, 24, false},
                                           RoundTrip{kFormatWbmp, Source::kMono, 1, false},
                                           RoundTrip{kFormatWmf, Source::kMono, 1, false},
                                           RoundTrip{kFormatWmf, Source::kIndexed4, 4, false},
                                           RoundTrip{kFormatWmf, Source::kIndexed8, 8, false},
                                           RoundTrip{kFormatWmf, Source::kRgb24, 24, false},
                                           RoundTrip{kFormatWmf, Source::kRgba32, 24, true},
                                           RoundTrip{kFormatPnm, Source::kMono, 8, false},
                                           RoundTrip{kFormatPnm, Source::kGrey8, 8, false},
                                           RoundTrip{kFormatPnm, Source::kIndexed8, 24, false},
                                           RoundTrip{kFormatPnm, Source::kRgb24, 24, false},
                                           RoundTrip{kFormatRas, Source::kIndexed4, 8, false},
                                           RoundTrip{kFormatRas, Source::kIndexed8, 8, false},
                                           RoundTrip{kFormatRas, Source::kGrey8, 8, false},
                                           RoundTrip{kFormatRas, Source::kRgb24, 24, false}),
                         RoundTripName);

// The origin bits of a Targa file: rows from the top or the bottom, pixels from the left or
// the right. Our writer puts the origin top-left; the same pixels re-labelled must come out
// flipped accordingly.
TEST(SmallFormats, TgaHonoursEveryOrigin) {
  const Image src = MakeSource(Source::kRgb24);
  std::vector<uint8_t> file;
  ASSERT_TRUE(src.Encode(file, kFormatTga));
  // Byte 17 is the image descriptor of the Targa header. 0x20 alone means rows from the top and
  // pixels from the left; the loop below relies on this starting point, as it changes that byte
  // and leaves the pixel data as written.
  ASSERT_EQ(file[17], 0x20);
  const int32_t w = int32_t(src.GetWidth()), h = int32_t(src.GetHeight());
  for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
    file[17] = descriptor;
    Image img;
    ASSERT_TRUE(img.Decode(file.data(), file.size(), kFormatUnknown)) << img.GetLastError();
    // Bit 0x20 clear means the first stored row is the bottom one, and bit 0x10 set means the
    // first stored pixel is the rightmost. With 0x10 both apply: in the 37 x 9 image, pixel (0, 0)
    // must then equal source pixel (36, 8).
    const bool flip_rows = !(descriptor & 0x20), mirror = descriptor & 0x10;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        RGBQuad want = src.GetPixelColor(mirror ? w - 1 - x : x, flip_rows ? h - 1 - y : y, false);
        ASSERT_EQ(img.GetPixelColor(x, y, false), want)
            << int(descriptor) << " at " << x << "," << y;
      }
    }
  }
}

// What each writer does with the depths it cannot hold.
TEST(SmallFormats, WbmpRefusesAnythingButOneBit) {
  // This is every source kind except kMono. A refusal must leave the output empty, so that a
  // caller cannot take a partial file for a result.
  for (Source s : {Source::kIndexed4, Source::kGrey8, Source::kRgb24, Source::kRgba32}) {
    Image img = MakeSource(s);
    std::vector<uint8_t> out;
    EXPECT_FALSE(img.Encode(out, kFormatWbmp)) << SourceName(s);
    EXPECT_EQ(img.GetLastError(), "Can't save this image as WBMP");
    EXPECT_TRUE(out.empty());
  }
}

// WBMP has no palette: whichever index is the lighter colour becomes white.
TEST(SmallFormats, WbmpWritesTheLighterColourAsWhite) {
  Image img = MakeSource(Source::kMono);
  // Index 0 is made the lighter colour, the reverse of black first. In the file 1 is white, so
  // each index must come back flipped: a pixel with index 0 (250, 250, 250) is read as 1.
  img.SetPalette({MakeRgb(250, 250, 250), MakeRgb(5, 5, 5)});
  std::vector<uint8_t> out;
  ASSERT_TRUE(img.Encode(out, kFormatWbmp));
  Image back;
  ASSERT_TRUE(back.Decode(out.data(), out.size(), kFormatWbmp));
  for (uint32_t y = 0; y < img.GetHeight(); ++y) {
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
      ASSERT_EQ(back.GetPixelIndex(int32_t(x), int32_t(y)),
                img.GetPixelIndex(int32_t(x), int32_t(y)) ^ 1);
    }
  }
}

// Saving an image with alpha to these formats succeeds and loses only the layer. The colours must
// match the source exactly, so they may not be blended with the alpha on the way out.
TEST(SmallFormats, LossyWritersDropWhatTheFormatCannotHold) {
  const Image rgba = MakeSource(Source::kRgba32);
  for (int format : {kFormatPcx, kFormatPnm, kFormatRas}) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(rgba.Encode(out, format));
    Image back;
    ASSERT_TRUE(back.Decode(out.data(), out.size(), format));
    EXPECT_FALSE(back.AlphaIsValid()) << format;
    EXPECT_TRUE(SamePixels(rgba, back, false)) << format;
  }
}

TEST(SmallFormats, PnmWritesGreyAsP5AndColourAsP6) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(MakeSource(Source::kGrey8).Encode(out, kFormatPnm));
  // Ten characters cover the magic, the size and the first two digits of the maximum value, 255.
  // The vector is reused for the next images, so Encode has to replace its contents; if it
  // appended, the P6 checks would still see this P5.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 10), "P5\n37 9\n25");
  ASSERT_TRUE(MakeSource(Source::kMono).Encode(out, kFormatPnm));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "P5");
  // A palette with colours cannot be stored as grey, so even a 4-bit image is written as full RGB.
  ASSERT_TRUE(MakeSource(Source::kIndexed4).Encode(out, kFormatPnm));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "P6");
  ASSERT_TRUE(MakeSource(Source::kRgb24).Encode(out, kFormatPnm));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "P6");
}

// ASCII files may put comments anywhere in the header and need no space between PBM digits.
TEST(SmallFormats, PnmHeaderCommentsAndPackedBits) {
  const std::string p1 = "P1\n# made by hand\n3 # width\n2\n101\n010\n";
  Image img;
  ASSERT_TRUE(img.Decode(reinterpret_cast<const uint8_t*>(p1.data()), p1.size()))
      << img.GetLastError();
  // In PBM a 1 is black. The rows 101 and 010 are given from the top, so library row 1 holds 101:
  // its first pixel is black and its second white. The 1 in the middle of 010 is pixel (1, 0).
  EXPECT_EQ(img.GetPixelColor(0, 1, false), MakeRgb(0, 0, 0));
  EXPECT_EQ(img.GetPixelColor(1, 1, false), MakeRgb(255, 255, 255));
  EXPECT_EQ(img.GetPixelColor(1, 0, false), MakeRgb(0, 0, 0));
  // Samples are scaled from the file's own maximum to 255 with rounding: 500 x 255 / 1000 = 127.5,
  // which must give 128. The whole header stands on one line, as any white space may separate its
  // fields.
  const std::string p2 = "P2 2 1 1000 0 500\n";
  ASSERT_TRUE(img.Decode(reinterpret_cast<const uint8_t*>(p2.data()), p2.size()))
      << img.GetLastError();
  EXPECT_EQ(img.GetPixelIndex(0, 0), 0);
  EXPECT_EQ(img.GetPixelIndex(1, 0), 128);
}

// Content decides the format, whatever the file is called; TGA, which has no magic number, is
// tried last and so never claims another format's file.
TEST(SmallFormats, DetectionIgnoresTheExtension) {
  TempDir dir;
  const Image src = MakeSource(Source::kRgb24);
  for (int format :
       {kFormatIco, kFormatTga, kFormatPcx, kFormatWmf, kFormatPnm, kFormatRas, kFormatBmp}) {
    // Every format is saved under the same name, overwriting the one before, so neither the name
    // nor the extension can help. BMP is in the list to show that the codecs tested here leave its
    // files alone.
    const std::string path = dir.File("picture.dat");
    ASSERT_TRUE(src.Save(path, format));
    Image back;
    ASSERT_TRUE(back.Load(path)) << format << ": " << back.GetLastError();
    EXPECT_EQ(back.GetType(), format);
  }
  // WBMP takes only one-bit images, so it cannot share the RGB source of the loop.
  ASSERT_TRUE(MakeSource(Source::kMono).Save(dir.File("mono.dat"), kFormatWbmp));
  Image mono;
  ASSERT_TRUE(mono.Load(dir.File("mono.dat")));
  EXPECT_EQ(mono.GetType(), kFormatWbmp);
}

// Content that no codec accepts must fail with a message and leave the image invalid. The zeros
// matter because a WBMP file also begins with zero bytes and TGA has no signature, so those
// readers have to turn them down by checking the header's values.
TEST(SmallFormats, UnknownContentGivesAnEmptyImage) {
  const std::vector<std::string> files = {
      "\x8AMNG\r\n\x1A\n\0\0\0\x1CMHDR" + std::string(40, '\0'),  // MNG
      "\x97JB2\r\n\x1A\n" + std::string(40, '\x01'),              // JBIG2
      "plain text, nothing like a picture\n",
      std::string(64, '\0'),
  };
  for (const std::string& f : files) {
    Image img;
    EXPECT_FALSE(img.Decode(reinterpret_cast<const uint8_t*>(f.data()), f.size()));
    EXPECT_FALSE(img.IsValid());
    EXPECT_FALSE(img.GetLastError().empty());
  }
}

}  // namespace
}  // namespace lorvessan::small_formats
