// GIF, JPEG, PNG, TIFF and JPEG-2000: fixtures written by ImageMagick, round trips through our
// encoders, quality handling, and damaged input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "image/codec.h"
#include "image/image.h"
#include "library_formats_util.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using namespace libfmt;
using testing::DataFile;
using testing::ReadFileBytes;

// Converts the char string to unsigned bytes once, so the damage helpers below can patch and
// compare values above 0x7F without sign trouble.
std::vector<uint8_t> Bytes(const std::string& relative) {
  std::string s = ReadFileBytes(DataFile(relative));
  return {s.begin(), s.end()};
}

enum class Pattern {
  kColour,
  kColourAlpha,
  kColourBinaryAlpha,
  kGrey,
  kBilevel,
  kSmooth,
  kSmoothGrey
};

// One file and what the decoder must make of it. The depth is that of the decoded image, not of
// the file: a 16-bit grey PNG is listed with 8 and a 16-bit RGB one with 24. An RGBA file is
// listed with 24 as well, because its alpha sits in a separate layer.
struct Fixture {
  const char* file;
  int format;
  uint32_t bpp;
  Pattern pattern;
  int tolerance;  // largest channel difference allowed (lossy files)
};

// The expected colour of top-down pixel (x, y), alpha in rgbReserved.
RGBQuad Expected(Pattern p, int x, int y) {
  // Cases without transparency set alpha to 255, the value TopDownPixel reports for an image
  // without an alpha layer. That lets the pixel loop compare alpha in the same way for each
  // fixture.
  switch (p) {
    case Pattern::kColourAlpha: {
      RGBQuad c = PatternRgb(x, y);
      c.rgbReserved = PatternAlpha(x, y);
      return c;
    }
    case Pattern::kColourBinaryAlpha: {
      RGBQuad c = PatternRgb(x, y);
      // Pixel (1, 2) gives 3 % 3 == 0 and is transparent; pixel (1, 0) gives 1 and is opaque.
      c.rgbReserved = PatternTransparent(x, y) ? 0 : 255;
      return c;
    }
    case Pattern::kGrey: {
      uint8_t v = PatternGrey(x, y);
      return RGBQuad{v, v, v, 255};
    }
    case Pattern::kBilevel: {
      // The grey pattern wraps at 256 before the threshold is applied. Pixel (2, 1) is 72 + 50 =
      // 122 and turns black, (3, 1) is 158 and turns white, and (6, 4) is 416 & 255 = 160, white
      // as well.
      uint8_t v = PatternGrey(x, y) > 127 ? 255 : 0;
      return RGBQuad{v, v, v, 255};
    }
    case Pattern::kSmooth: {
      RGBQuad c = SmoothRgb(x, y);
      c.rgbReserved = 255;
      return c;
    }
    case Pattern::kSmoothGrey: {
      uint8_t v = SmoothGrey(x, y);
      return RGBQuad{v, v, v, 255};
    }
    default: {
      RGBQuad c = PatternRgb(x, y);
      c.rgbReserved = 255;
      return c;
    }
  }
}

// Decides both the expected size and the pattern's use: the smooth patterns change slowly enough
// to go through lossy codecs, while the others jump from pixel to pixel and serve the exact
// fixtures.
bool IsSmooth(Pattern p) { return p == Pattern::kSmooth || p == Pattern::kSmoothGrey; }

class LibraryFixtureTest : public ::testing::TestWithParam<Fixture> {};

// Loads one fixture, checks what is reported about it, then compares each pixel with the colour
// computed from its coordinates. The size is an ASSERT because the loop below reads pixels up to
// the expected size and would leave a smaller image.
TEST_P(LibraryFixtureTest, DecodesEveryPixel) {
  const Fixture& f = GetParam();
  Image img;
  ASSERT_TRUE(img.Load(DataFile(f.file))) << f.file << ": " << img.GetLastError();
  EXPECT_EQ(img.GetType(), f.format);
  int side_w = IsSmooth(f.pattern) ? kSmoothSide : kPatternW;
  int side_h = IsSmooth(f.pattern) ? kSmoothSide : kPatternH;
  ASSERT_EQ(img.GetWidth(), uint32_t(side_w));
  ASSERT_EQ(img.GetHeight(), uint32_t(side_h));
  EXPECT_EQ(img.GetBpp(), f.bpp);
  bool has_alpha = f.pattern == Pattern::kColourAlpha || f.pattern == Pattern::kColourBinaryAlpha;
  EXPECT_EQ(img.AlphaIsValid(), has_alpha);
  bool grey = f.pattern == Pattern::kGrey || f.pattern == Pattern::kSmoothGrey;
  if (grey) {
    EXPECT_TRUE(img.IsGrayScale());  // grey becomes 8-bit with the grey ramp
  }
  // The largest difference is gathered over the whole image and tested once after the loop, so a
  // failure shows how far off the file is rather than the first pixel that exceeds the tolerance.
  int worst = 0;
  for (int y = 0; y < side_h; ++y) {
    for (int x = 0; x < side_w; ++x) {
      RGBQuad want = Expected(f.pattern, x, y);
      // The row is flipped here: with height 5, top-down row 0 is image row 4. Reading rows
      // directly would compare the picture upside down.
      RGBQuad got = TopDownPixel(img, x, y);
      // Alpha has to match exactly even where the tolerance allows colour differences, since no
      // lossy fixture has an alpha layer.
      ASSERT_EQ(got.rgbReserved, want.rgbReserved) << f.file << " alpha at " << x << "," << y;
      if (want.rgbReserved == 0) continue;  // a transparent pixel's colour is not kept
      worst = std::max(worst, MaxChannelDifference(got, want));
    }
  }
  EXPECT_LE(worst, f.tolerance) << f.file;
}

// The tolerance is above 0 just for the rows with a smooth pattern. A new lossy file needs one of
// those patterns too, or its differences will be far larger than the values used here.
INSTANTIATE_TEST_SUITE_P(
    ImageMagickFiles, LibraryFixtureTest,
    ::testing::Values(
        Fixture{"png/im_rgb.png", kFormatPng, 24, Pattern::kColour, 0},
        Fixture{"png/im_rgba.png", kFormatPng, 24, Pattern::kColourAlpha, 0},
        Fixture{"png/im_rgb16.png", kFormatPng, 24, Pattern::kColour, 0},
        Fixture{"png/im_gray8.png", kFormatPng, 8, Pattern::kGrey, 0},
        Fixture{"png/im_gray16.png", kFormatPng, 8, Pattern::kGrey, 0},
        Fixture{"png/im_gray1.png", kFormatPng, 1, Pattern::kBilevel, 0},  // stays one bit
        Fixture{"png/im_palette.png", kFormatPng, 8, Pattern::kColour, 0},
        Fixture{"png/im_palette_trns.png", kFormatPng, 8, Pattern::kColourBinaryAlpha, 0},
        Fixture{"png/im_interlaced.png", kFormatPng, 24, Pattern::kColour, 0},
        Fixture{"gif/im_palette.gif", kFormatGif, 8, Pattern::kColour, 0},
        Fixture{"gif/im_transparent.gif", kFormatGif, 8, Pattern::kColourBinaryAlpha, 0},
        Fixture{"gif/im_interlaced.gif", kFormatGif, 8, Pattern::kColour, 0},
        Fixture{"gif/im_two_frames.gif", kFormatGif, 8, Pattern::kColour, 0},
        Fixture{"jpeg/im_rgb.jpg", kFormatJpg, 24, Pattern::kSmooth, 6},
        Fixture{"jpeg/im_progressive.jpg", kFormatJpg, 24, Pattern::kSmooth, 6},
        Fixture{"jpeg/im_gray.jpg", kFormatJpg, 8, Pattern::kSmoothGrey, 6},
        Fixture{"jpeg/im_cmyk.jpg", kFormatJpg, 24, Pattern::kSmooth, 6},
        Fixture{"tiff/im_rgb_lzw.tif", kFormatTif, 24, Pattern::kColour, 0},
        Fixture{"tiff/im_rgb_zip_tiled.tif", kFormatTif, 24, Pattern::kColour, 0},
        Fixture{"tiff/im_rgba.tif", kFormatTif, 24, Pattern::kColourAlpha, 0},
        Fixture{"tiff/im_gray16.tif", kFormatTif, 8, Pattern::kGrey, 0},
        Fixture{"tiff/im_palette.tif", kFormatTif, 8, Pattern::kColour, 0},
        Fixture{"tiff/im_bilevel_g4.tif", kFormatTif, 1, Pattern::kBilevel, 0},
        Fixture{"jp2/im_rgb_lossless.jp2", kFormatJp2, 24, Pattern::kColour, 0},
        Fixture{"jp2/im_gray_lossless.j2k", kFormatJp2, 8, Pattern::kGrey, 0},
        Fixture{"jp2/im_rgb_lossy.jp2", kFormatJp2, 24, Pattern::kSmooth, 16}),
    [](const auto& info) {
      // GoogleTest accepts letters, digits and underscores in a parameter name, so
      // "png/im_rgb.png" becomes "png_im_rgb_png". Two files whose names differ in punctuation
      // alone would collide and be rejected as duplicates.
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Round trips: every depth a lossless format holds comes back pixel for pixel.
enum class Kind { kIndexed, kGrey, kTrueColor };
// The depth steers the image that is built for indexed rows alone. Grey and true-colour rows get
// their fixed 8 and 24 bits from their builder, so changing the number in such a row changes
// nothing.
struct RoundTrip {
  const char* name;
  int format;
  Kind kind;
  uint32_t bpp;
  bool alpha;
  bool binary_alpha;  // the format keeps only transparent or opaque
};

Image MakeRoundTripImage(const RoundTrip& t) {
  // An odd width tests the row packing: 37 pixels take 4 5/8 bytes at 1 bit, 18 1/2 at 4 bits, 37
  // at 8 bits and 111 at 24 bits, so no depth ends a row on a 4-byte boundary.
  Image img = t.kind == Kind::kIndexed ? MakeIndexed(37, 11, t.bpp)
              : t.kind == Kind::kGrey  ? MakeGrey(37, 11)
                                       : MakeTrueColor(37, 11);
  if (!t.alpha) return img;
  if (t.kind == Kind::kIndexed) {
    // One alpha per palette index, as a palette file stores it.
    img.AlphaCreate();
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
      for (uint32_t x = 0; x < img.GetWidth(); ++x) {
        // Alpha must depend on the index and not on the position, or a format with one alpha per
        // palette entry could not hold it. In the ramp, pixel (1, 1) has index 3 + 5 = 8 and gets
        // 8 * 40 = 320, which wraps to 64.
        uint8_t i = img.GetPixelIndex(int32_t(x), int32_t(y));
        img.AlphaSet(int32_t(x), int32_t(y), t.binary_alpha ? (i == 1 ? 0 : 255) : uint8_t(i * 40));
      }
  } else {
    AddAlpha(img, t.binary_alpha);
  }
  return img;
}

class LibraryRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// Encodes a generated image and decodes it again with the format left unknown, so the test also
// covers detection from the bytes our own encoder writes.
TEST_P(LibraryRoundTripTest, SaveThenLoadKeepsThePixels) {
  const RoundTrip& t = GetParam();
  Image img = MakeRoundTripImage(t);
  img.SetJpegQuality(100);  // lossless JPEG-2000
  std::vector<uint8_t> encoded;
  ASSERT_TRUE(img.Encode(encoded, t.format)) << img.GetLastError();
  Image back;
  ASSERT_TRUE(back.Decode(encoded.data(), encoded.size(), kFormatUnknown)) << back.GetLastError();
  EXPECT_EQ(back.GetType(), t.format);
  // JPEG-2000 gives an indexed image back as 24-bit colour. The other rows must return at the
  // depth they went in with, including 1 and 4 bits.
  uint32_t want_bpp = t.format == kFormatJp2 && t.kind == Kind::kIndexed ? 24 : img.GetBpp();
  EXPECT_EQ(back.GetBpp(), want_bpp);
  EXPECT_EQ(back.AlphaIsValid(), t.alpha);
  if (t.kind == Kind::kGrey) {
    EXPECT_TRUE(back.IsGrayScale());
  }
  // Both images use the same row order, so the same coordinates can be read from each without the
  // flip that the fixture test needs.
  for (uint32_t y = 0; y < img.GetHeight(); ++y) {
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
      RGBQuad a = img.GetPixelColor(int32_t(x), int32_t(y), true);
      RGBQuad b = back.GetPixelColor(int32_t(x), int32_t(y), true);
      if (t.alpha) {
        ASSERT_EQ(a.rgbReserved, b.rgbReserved) << t.name << " alpha at " << x << "," << y;
      }
      if (t.binary_alpha && a.rgbReserved == 0) continue;
      // Alpha was compared above where the case has it. Clearing it on both sides keeps the colour
      // comparison from failing over an alpha byte that the case does not promise.
      a.rgbReserved = b.rgbReserved = 0;
      ASSERT_EQ(a, b) << t.name << " at " << x << "," << y;
    }
  }
}

// These names are used as they stand for the test names, so they must be unique and hold nothing
// but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LosslessFormats, LibraryRoundTripTest,
    ::testing::Values(RoundTrip{"png_palette1", kFormatPng, Kind::kIndexed, 1, false, false},
                      RoundTrip{"png_palette4", kFormatPng, Kind::kIndexed, 4, false, false},
                      RoundTrip{"png_palette8", kFormatPng, Kind::kIndexed, 8, false, false},
                      RoundTrip{"png_palette8_trns", kFormatPng, Kind::kIndexed, 8, true, false},
                      RoundTrip{"png_grey8", kFormatPng, Kind::kGrey, 8, false, false},
                      RoundTrip{"png_grey8_alpha", kFormatPng, Kind::kGrey, 8, true, false},
                      RoundTrip{"png_rgb24", kFormatPng, Kind::kTrueColor, 24, false, false},
                      RoundTrip{"png_rgba", kFormatPng, Kind::kTrueColor, 24, true, false},
                      RoundTrip{"gif_palette1", kFormatGif, Kind::kIndexed, 1, false, false},
                      RoundTrip{"gif_palette4", kFormatGif, Kind::kIndexed, 4, false, false},
                      RoundTrip{"gif_palette8", kFormatGif, Kind::kIndexed, 8, false, false},
                      RoundTrip{"gif_palette8_transparent", kFormatGif, Kind::kIndexed, 8, true,
                                true},
                      RoundTrip{"gif_grey8", kFormatGif, Kind::kGrey, 8, false, false},
                      RoundTrip{"tiff_palette1", kFormatTif, Kind::kIndexed, 1, false, false},
                      RoundTrip{"tiff_palette4", kFormatTif, Kind::kIndexed, 4, false, false},
                      RoundTrip{"tiff_palette8", kFormatTif, Kind::kIndexed, 8, false, false},
                      RoundTrip{"tiff_grey8", kFormatTif, Kind::kGrey, 8, false, false},
                      RoundTrip{"tiff_rgb24", kFormatTif, Kind::kTrueColor, 24, false, false},
                      RoundTrip{"tiff_rgba", kFormatTif, Kind::kTrueColor, 24, true, false},
                      RoundTrip{"jp2_grey8", kFormatJp2, Kind::kGrey, 8, false, false},
                      RoundTrip{"jp2_palette8", kFormatJp2, Kind::kIndexed, 8, false, false},
                      RoundTrip{"jp2_rgb24", kFormatJp2, Kind::kTrueColor, 24, false, false},
                      RoundTrip{"jp2_rgba", kFormatJp2, Kind::kTrueColor, 24, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryFormats, GifOfATrueColourImageHoldsItsOwnColoursExactly) {
  // 24 distinct colours fit a palette, so the reduction GIF makes loses nothing.
  Image img = MakeIndexed(24, 9, 8);
  // Going to 24 bits removes the palette, so the GIF encoder has to build one itself. The indices
  // reach at most 23 * 3 + 8 * 5 = 109, so no more than 110 colours occur and 256 entries hold
  // them all.
  ASSERT_TRUE(img.IncreaseBpp(24));
  std::vector<uint8_t> encoded;
  ASSERT_TRUE(img.Encode(encoded, kFormatGif)) << img.GetLastError();
  Image back;
  ASSERT_TRUE(back.Decode(encoded.data(), encoded.size()));
  EXPECT_EQ(back.GetBpp(), 8u);
  // RgbPsnr returns infinity just when the sum of squared differences is 0, so this is a test for
  // exact equality of red, green and blue.
  EXPECT_TRUE(std::isinf(RgbPsnr(img, back)));
}

TEST(LibraryFormats, JpegQualityTradesSizeForFidelityAndStopsAt100) {
  Image img = testing::PhotoLikeImage(96, 64);
  // Sets the quality on the shared source image, encodes it and decodes the result if a target is
  // given; null means that the bytes alone matter. The checks are EXPECTs because GoogleTest's
  // ASSERT macros need a function that returns void.
  auto encode = [&](uint8_t q, Image* decoded) {
    img.SetJpegQuality(q);
    std::vector<uint8_t> out;
    EXPECT_TRUE(img.Encode(out, kFormatJpg)) << img.GetLastError();
    if (decoded) {
      EXPECT_TRUE(decoded->Decode(out.data(), out.size()));
    }
    return out;
  };
  Image low, high;
  std::vector<uint8_t> q10 = encode(10, &low), q90 = encode(90, &high);
  EXPECT_LT(q10.size(), q90.size());
  EXPECT_LT(RgbPsnr(img, low), RgbPsnr(img, high));
  // 30 dB corresponds to a mean squared error of 65025 / 1000, about 65, or roughly 8 levels per
  // channel.
  EXPECT_GT(RgbPsnr(img, high), 30.0);
  // Compares the encoded bytes themselves, which works because encoding the same image twice at
  // the same setting gives identical output.
  EXPECT_EQ(encode(150, nullptr), encode(100, nullptr));  // 101..255 are passed on, taken as 100
  // Quality 0 is accepted as well and still has to produce a file.
  EXPECT_FALSE(encode(0, nullptr).empty());
}

// The quality set for JPEG also drives JPEG-2000. Sizes must rise from 5 over 50 to 255, and 255
// must come back without any pixel changed, so values above 100 count as lossless here.
TEST(LibraryFormats, Jpeg2000QualityBelow100IsLossyAndSmaller) {
  Image img = testing::PhotoLikeImage(96, 64);
  auto encode = [&](uint8_t q, Image& decoded) {
    img.SetJpegQuality(q);
    std::vector<uint8_t> out;
    EXPECT_TRUE(img.Encode(out, kFormatJp2)) << img.GetLastError();
    EXPECT_TRUE(decoded.Decode(out.data(), out.size())) << decoded.GetLastError();
    return out.size();
  };
  Image q5, q50, q255;
  size_t small = encode(5, q5), medium = encode(50, q50), lossless = encode(255, q255);
  EXPECT_LT(small, medium);
  EXPECT_LT(medium, lossless);
  EXPECT_LT(RgbPsnr(img, q5), RgbPsnr(img, q50));
  EXPECT_TRUE(std::isinf(RgbPsnr(img, q255)));
}

// A decoded depth of 8 with a grey ramp shows that the file held one channel; a three-channel JPEG
// would come back with 24 bits. Pixel values are left out, since the encoding is lossy.
TEST(LibraryFormats, GreyPalettesAreWrittenAsOneChannelJpeg) {
  Image img = MakeGrey(40, 30);
  std::vector<uint8_t> out;
  ASSERT_TRUE(img.Encode(out, kFormatJpg));
  Image back;
  ASSERT_TRUE(back.Decode(out.data(), out.size()));
  EXPECT_EQ(back.GetBpp(), 8u);
  EXPECT_TRUE(back.IsGrayScale());
}

// Damaged input: each gives an invalid image and an error naming the format.
struct Broken {
  const char* name;
  std::vector<uint8_t> bytes;
  // A wrong-magic case must name its format. With detection the data would be turned away before
  // the format's own decoder could report that the file is not its kind.
  int format;  // 0: detect
  const char* error_part;
};

// Keeps the first half, so the signature and headers survive and detection still picks the format;
// the failure then comes from that format's decoder.
std::vector<uint8_t> Truncated(const std::string& file) {
  std::vector<uint8_t> b = Bytes(file);
  b.resize(b.size() / 2);
  return b;
}

// Overwrites bytes in place and keeps the length. The patch has to fit: at plus the patch size may
// not pass the end of the file, as std::copy does not check this.
std::vector<uint8_t> Patched(const std::string& file, size_t at, std::vector<uint8_t> with) {
  std::vector<uint8_t> b = Bytes(file);
  std::copy(with.begin(), with.end(), b.begin() + ptrdiff_t(at));
  return b;
}

// Gives the offset of the first match, or b.size() when there is none. Callers use the result as
// an index straight away, so they may search just for bytes that the fixture is known to contain.
size_t Find(const std::vector<uint8_t>& b, std::vector<uint8_t> what) {
  auto it = std::search(b.begin(), b.end(), what.begin(), what.end());
  return size_t(it - b.begin());
}

// Writes a chunk's CRC again after its data was changed; the chunk starts at its length field.
void FixPngCrc(std::vector<uint8_t>& b, size_t chunk) {
  // PNG stores numbers with the high byte first. The length counts the data alone, not the type or
  // the CRC.
  uint32_t len = uint32_t(b[chunk]) << 24 | uint32_t(b[chunk + 1]) << 16 |
                 uint32_t(b[chunk + 2]) << 8 | b[chunk + 3];
  // The CRC covers the four type bytes and the data but not the length field, hence the start at
  // chunk + 4 and the size len + 4. For a header chunk at 8 with 13 data bytes it is written to
  // bytes 29 to 32.
  uLong crc = crc32(0, b.data() + chunk + 4, uInt(len + 4));
  for (int i = 0; i < 4; ++i) b[chunk + 8 + len + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

std::vector<uint8_t> PngHugeDimensions() {
  std::vector<uint8_t> b = Bytes("png/im_rgb.png");
  const uint8_t huge[8] = {0x00, 0x0F, 0x42, 0x40, 0x00, 0x0F, 0x42, 0x40};  // 1000000 x 1000000
  // Width and height follow the 8-byte signature, the 4-byte length and the 4-byte type, so they
  // start at 16.
  std::copy(huge, huge + 8, b.begin() + 16);
  // Without a matching CRC the decoder would stop at the checksum, which png_bad_crc covers, and
  // would not get as far as the dimensions.
  FixPngCrc(b, 8);
  return b;
}

// The palette cut to two entries while the pixels still use 35.
std::vector<uint8_t> PngShortPalette() {
  std::vector<uint8_t> b = Bytes("png/im_palette.png");
  // Find points at the chunk type; the chunk itself starts 4 bytes earlier, at its length.
  size_t plte = Find(b, {'P', 'L', 'T', 'E'}) - 4;
  // The two low bytes of the length are enough, because a palette has at most 256 * 3 = 768 bytes.
  uint32_t len = uint32_t(b[plte + 2]) << 8 | b[plte + 3];
  // Keeps the 8 bytes of length and type and two entries of 3 bytes, and removes the rest of the
  // data. Of 105 data bytes, 99 would go. The old CRC field moves up to directly follow the
  // shortened data.
  b.erase(b.begin() + ptrdiff_t(plte + 8 + 6), b.begin() + ptrdiff_t(plte + 8 + len));
  b[plte + 2] = 0;
  b[plte + 3] = 6;
  // Has to come after the new length is stored, since FixPngCrc finds both the data and the CRC
  // field through it.
  FixPngCrc(b, plte);
  return b;
}

std::vector<uint8_t> JpegHugeDimensions() {
  std::vector<uint8_t> b = Bytes("jpeg/im_rgb.jpg");
  // The marker of a baseline frame header. Height and width start 5 bytes in, after the marker
  // (2), the segment length (2) and the sample precision (1). JPEG has no checksum here, so
  // nothing else must be adjusted.
  size_t sof = Find(b, {0xFF, 0xC0});
  const uint8_t huge[4] = {0xEA, 0x60, 0xEA, 0x60};  // 60000 x 60000, within libjpeg's own limit
  std::copy(huge, huge + 4, b.begin() + ptrdiff_t(sof + 5));
  return b;
}

std::vector<uint8_t> Jp2HugeDimensions() {
  std::vector<uint8_t> b = Bytes("jp2/im_gray_lossless.j2k");
  // The marker of the size segment in the raw codestream. Counted from it, the image size lies at
  // 6 and 10, the image offset at 14 and 18, which stay as they are, and the tile size at 22 and
  // 26. Each field has 4 bytes, high byte first, so 0x40 followed by zeros is 2^30.
  size_t siz = Find(b, {0xFF, 0x51});
  // Xsiz, Ysiz and the tile size XTsiz, YTsiz all 2^30: one tile of 2^60 pixels.
  for (size_t field : {6, 10, 22, 26})
    for (size_t i = 0; i < 4; ++i) b[siz + field + i] = i == 0 ? 0x40 : 0;
  return b;
}

std::vector<Broken> BrokenCases() {
  // A start marker and an application segment that declares 16 bytes, its own length field
  // included. 14 bytes should follow the length but 11 do, so the data ends inside the segment.
  std::vector<uint8_t> garbage_jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I',
                                       'F',  0,    1,    2,    3,    4,    5,   6};
  // Detection (format 0) is used wherever the signature is intact. png_bad_crc changes the width
  // and leaves the old CRC, unlike png_huge_dimensions. The GIF patch at 6 sets the screen width
  // and height to 65535 each. The TIFF patch at 2 hits the number 42 after the byte-order mark,
  // and the JP2 patch at 4 hits the type of the first box, behind its length.
  return {
      {"png_truncated", Truncated("png/im_rgb.png"), 0, "PNG: "},
      {"png_wrong_magic", Patched("png/im_rgb.png", 1, {'Q'}), kFormatPng, "PNG: not a PNG file"},
      {"png_huge_dimensions", PngHugeDimensions(), 0, "PNG: "},
      {"png_palette_index_out_of_range", PngShortPalette(), 0, "PNG: palette index out of range"},
      {"png_bad_crc", Patched("png/im_rgb.png", 16, {0x7F}), 0, "PNG: "},
      {"gif_truncated", Truncated("gif/im_palette.gif"), 0, "GIF: "},
      {"gif_wrong_magic", Patched("gif/im_palette.gif", 0, {'J'}), kFormatGif,
       "GIF: not a GIF file"},
      {"gif_huge_dimensions", Patched("gif/im_palette.gif", 6, {0xFF, 0xFF, 0xFF, 0xFF}), 0,
       "exceeds the limit"},
      {"gif_palette_index_out_of_range", Bytes("gif/bad_palette_index.gif"), 0,
       "GIF: colour index out of range"},
      {"jpeg_truncated", Truncated("jpeg/im_rgb.jpg"), 0, "JPEG: premature end of data"},
      {"jpeg_wrong_magic", Patched("jpeg/im_rgb.jpg", 1, {0xD9}), kFormatJpg,
       "JPEG: not a JPEG file"},
      {"jpeg_huge_dimensions", JpegHugeDimensions(), 0, "exceeds the limit"},
      {"jpeg_garbage_after_header", garbage_jpeg, 0, "JPEG: "},
      {"tiff_truncated", Truncated("tiff/im_rgb_lzw.tif"), 0, "TIFF: "},
      {"tiff_wrong_magic", Patched("tiff/im_rgb_lzw.tif", 2, {0}), kFormatTif,
       "TIFF: not a TIFF file"},
      {"tiff_huge_dimensions", Bytes("tiff/huge_dimensions.tif"), 0, "exceeds the limit"},
      {"jp2_truncated", Truncated("jp2/im_rgb_lossless.jp2"), 0, "JPEG-2000: "},
      {"j2k_truncated", Truncated("jp2/im_gray_lossless.j2k"), 0, "JPEG-2000: "},
      {"jp2_wrong_magic", Patched("jp2/im_rgb_lossless.jp2", 4, {'x'}), kFormatJp2,
       "JPEG-2000: not a JPEG-2000 file"},
      {"j2k_huge_dimensions", Jp2HugeDimensions(), 0, "exceeds the limit"},
  };
}

class LibraryBrokenTest : public ::testing::TestWithParam<Broken> {};

// A failed decode must leave no half-filled image behind: it is invalid, its width is 0, and the
// error contains the expected part. The part is searched for and not compared whole, as some cases
// fix just the format's prefix.
TEST_P(LibraryBrokenTest, GivesAnInvalidImageAndAnError) {
  const Broken& b = GetParam();
  Image img;
  EXPECT_FALSE(img.Decode(b.bytes.data(), b.bytes.size(), b.format));
  EXPECT_FALSE(img.IsValid());
  EXPECT_EQ(img.GetWidth(), 0u);
  EXPECT_NE(img.GetLastError().find(b.error_part), std::string::npos) << img.GetLastError();
}

// The cases are built while GoogleTest registers the tests, so the fixture files are read before
// the first test runs.
INSTANTIATE_TEST_SUITE_P(DamagedFiles, LibraryBrokenTest, ::testing::ValuesIn(BrokenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryFormats, WrongMagicIsNotDetectedAsAnyFormat) {
  // Replaces the first four signature bytes, 0x89 'P' 'N' 'G'. With no format forced, the error
  // must be the general one and carry no format prefix.
  std::vector<uint8_t> b = Patched("png/im_rgb.png", 0, {'X', 'X', 'X', 'X'});
  Image img;
  EXPECT_FALSE(img.Decode(b.data(), b.size(), kFormatUnknown));
  EXPECT_EQ(img.GetLastError(), "Unknown file format");
}

}  // namespace
}  // namespace lorvessan
