/*
 * Checks BMP reading and writing against pictures whose pixels can be computed. The pattern
 * functions give the colour of a coordinate, Expected reduces it to what a fixture's file can
 * hold, and one parameterised suite compares decoded files with it and then re-encodes them. A
 * second suite spoils valid files and checks the error text and that the image ends up empty. The
 * pattern counts rows from the top and the library from the bottom, so pixel lookups here use kH -
 * 1 - y.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/codec.h"
#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The pattern of tests/data/bmp/make_fixtures.py, in top-down coordinates.
constexpr int kW = 7, kH = 5;
// Sums and products wrap at 256: at (6, 4) red is 222 + 44 = 266, stored as 10. Changing a factor
// here breaks the match with the fixture files, which hold the same formula's results.
RGBQuad PatternRgb(int x, int y) {
  return MakeRgb(uint8_t((x * 37 + y * 11) & 255), uint8_t((x * 5 + y * 71) & 255),
                 uint8_t(((x * 13) ^ (y * 29)) & 255));
}
// Counts pixels row by row, so the 35 pixels get distinct indexes with 256 colours, while 16
// colours wrap: (6, 4) is 34 and gives 2. n must not be 0, so call it for indexed fixtures only.
int PatternIndex(int x, int y, int n) { return (x + y * kW) % n; }
// Two colours are plain black and white; larger palettes follow the formula, so entry 34 is (238,
// 186, 218) after wrapping.
RGBQuad PatternPalette(int i, int n) {
  if (n == 2) return i ? MakeRgb(255, 255, 255) : MakeRgb(0, 0, 0);
  return MakeRgb(uint8_t((i * 7) & 255), uint8_t((i * 13) & 255), uint8_t((i * 29) & 255));
}

enum class Expect { kTrueColor, kIndexed, k555, k565 };

// One decodable file and what it must become. The bpp is that of the image in memory: 16-bit and
// 32-bit files are expected as 24-bit images, with any alpha in a layer of its own.
struct Fixture {
  const char* file;
  uint32_t bpp;  // of the decoded image
  Expect expect;
  int colors;  // palette size for indexed fixtures
  bool alpha;
};

RGBQuad Expected(const Fixture& f, int x, int y) {
  RGBQuad c = PatternRgb(x, y);
  // Keeps the top bits of a channel, then stretches them back to 0..255 with rounding to nearest.
  // Red 37 in 5 bits is 37 >> 3 = 4, and (4 * 255 + 15) / 31 gives 33. A decoder that only shifts
  // left would give 32 and fail.
  auto scale = [](int v, int bits) {
    return uint8_t(((v >> (8 - bits)) * 255 + ((1 << bits) - 1) / 2) / ((1 << bits) - 1));
  };
  switch (f.expect) {
    case Expect::kIndexed:
      return PatternPalette(PatternIndex(x, y, f.colors), f.colors);
    case Expect::k555:
      return MakeRgb(scale(c.rgbRed, 5), scale(c.rgbGreen, 5), scale(c.rgbBlue, 5));
    case Expect::k565:
      return MakeRgb(scale(c.rgbRed, 5), scale(c.rgbGreen, 6), scale(c.rgbBlue, 5));
    default:
      return c;
  }
}

class BmpFixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(BmpFixtureTest, DecodesEveryPixel) {
  const Fixture& f = GetParam();
  Image img;
  ASSERT_TRUE(img.Load(DataFile(std::string("bmp/") + f.file))) << img.GetLastError();
  EXPECT_EQ(img.GetType(), kFormatBmp);
  EXPECT_EQ(img.GetWidth(), uint32_t(kW));
  EXPECT_EQ(img.GetHeight(), uint32_t(kH));
  EXPECT_EQ(img.GetBpp(), f.bpp);
  EXPECT_EQ(img.AlphaIsValid(), f.alpha);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Library row of the top-down row y.
      RGBQuad got = img.GetPixelColor(x, kH - 1 - y, false);
      RGBQuad want = Expected(f, x, y);
      // Stops at the first wrong pixel, as one row or stride mistake would otherwise report nearly
      // the whole picture.
      ASSERT_EQ(got, want) << f.file << " pixel " << x << "," << y;
      if (f.alpha) {
        EXPECT_EQ(img.AlphaGet(x, kH - 1 - y), uint8_t((x * 40 + y * 10) & 255));
      }
    }
  }
}

// Compares decoded buffers and not file bytes, because an RLE, top-down or 16-bit source need not
// be written back in its own layout.
TEST_P(BmpFixtureTest, RoundTripKeepsBufferAndPalette) {
  const Fixture& f = GetParam();
  Image img;
  ASSERT_TRUE(img.Load(DataFile(std::string("bmp/") + f.file)));
  std::vector<uint8_t> encoded;
  ASSERT_TRUE(img.Encode(encoded, kFormatBmp)) << img.GetLastError();
  Image back;
  ASSERT_TRUE(back.Decode(encoded.data(), encoded.size()));
  EXPECT_EQ(back.GetBpp(), img.GetBpp());
  EXPECT_EQ(back.GetPalette(), img.GetPalette());
  // Must stop the test on a mismatch: the memcmp below reads img's size from both buffers. It
  // covers row padding as well as pixels.
  ASSERT_EQ(back.GetBufferSize(), img.GetBufferSize());
  EXPECT_EQ(0, std::memcmp(back.GetBits(0), img.GetBits(0), img.GetBufferSize()));
  EXPECT_EQ(back.AlphaIsValid(), img.AlphaIsValid());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BmpFixtureTest,
    ::testing::Values(Fixture{"bmp1.bmp", 1, Expect::kIndexed, 2, false},
                      Fixture{"bmp4.bmp", 4, Expect::kIndexed, 16, false},
                      Fixture{"bmp8.bmp", 8, Expect::kIndexed, 256, false},
                      Fixture{"bmp24.bmp", 24, Expect::kTrueColor, 0, false},
                      Fixture{"bmp8_topdown.bmp", 8, Expect::kIndexed, 256, false},
                      Fixture{"bmp24_topdown.bmp", 24, Expect::kTrueColor, 0, false},
                      Fixture{"bmp8_rle.bmp", 8, Expect::kIndexed, 256, false},
                      Fixture{"bmp4_rle.bmp", 4, Expect::kIndexed, 16, false},
                      Fixture{"bmp16_555.bmp", 24, Expect::k555, 0, false},
                      Fixture{"bmp16_565.bmp", 24, Expect::k565, 0, false},
                      Fixture{"bmp32.bmp", 24, Expect::kTrueColor, 0, false},
                      Fixture{"bmp32_alpha.bmp", 24, Expect::kTrueColor, 0, true},
                      Fixture{"os2_core24.bmp", 24, Expect::kTrueColor, 0, false},
                      Fixture{"os2_v2_16.bmp", 8, Expect::kIndexed, 256, false},
                      Fixture{"im_bmp3_24.bmp", 24, Expect::kTrueColor, 0, false}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
      // Test names may hold only letters, digits and underscores, so the extension is cut off:
      // "bmp8_rle.bmp" becomes "bmp8_rle". The part before the dot has to stay unique in the list.
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// ImageMagick encodes the row padding as an eighth pixel of each row; it must be dropped.
TEST(Bmp, ImageMagickRle8HoldsThePatternColours) {
  // Compares colours and not indexes, so the order of the file's palette does not matter.
  Image img;
  ASSERT_TRUE(img.Load(DataFile("bmp/im_rle8.bmp"))) << img.GetLastError();
  ASSERT_EQ(img.GetBpp(), 8u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(img.GetPixelColor(x, kH - 1 - y, false), PatternRgb(x, y));
}

TEST(Bmp, PaddedRowsOfOddWidthKeepTheirStride) {
  Image img;
  ASSERT_TRUE(img.Load(DataFile("bmp/bmp24.bmp")));
  // With kH = 5 the first stored blue is that of pattern pixel (0, 4): 0 ^ 116 = 116.
  EXPECT_EQ(img.GetEffWidth(), 24u);  // 7 pixels x 3 bytes = 21, padded to 24
  // Bottom row first: the first buffer byte is the blue of the top-down row kH - 1.
  EXPECT_EQ(img.GetBits(0)[0], PatternRgb(0, kH - 1).rgbBlue);
}

TEST(Bmp, WritesAlphaAs32BitAndReadsItBack) {
  Image img;
  ASSERT_TRUE(img.Create(3, 2, 24));
  img.SetPixelColor(1, 1, MakeRgb(10, 20, 30));
  ASSERT_TRUE(img.AlphaCreate());
  img.AlphaSet(1, 1, 77);
  std::vector<uint8_t> encoded;
  ASSERT_TRUE(img.Encode(encoded, kFormatBmp));
  // The 14-byte file header is followed by the info header, whose depth field starts 14 bytes in:
  // 14 + 14 = 28. The field is two bytes, low byte first, so 32 shows in this one.
  EXPECT_EQ(encoded[28], 32);  // bits per pixel in the info header
  Image back;
  ASSERT_TRUE(back.Decode(encoded.data(), encoded.size()));
  EXPECT_EQ(back.GetPixelColor(1, 1, true), MakeRgb(10, 20, 30, 77));
}

// Builds a valid 24-bit file and lets each case spoil it.
std::string ValidBmp() { return ReadFileBytes(DataFile("bmp/bmp24.bmp")); }
// Overwrites four bytes in host order, which has to be little-endian to match the format. The
// memcpy allows for offsets such as 18 that are not aligned; at + 4 must not pass the end of s.
void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
void Put16(std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }

// The name becomes part of the test name, so it needs letters, digits and underscores only. make
// is a plain function pointer, so its lambdas cannot capture, and error_part may match anywhere in
// the message.
struct BrokenCase {
  const char* name;
  std::string (*make)();
  const char* error_part;
};

const BrokenCase kBroken[] = {
    {"empty", [] { return std::string(); }, "Unknown file format"},
    {"wrong_magic",
     [] {
       auto s = ValidBmp();
       s[0] = 'X';
       return s;
     },
     "Unknown file format"},
    {"truncated_header", [] { return ValidBmp().substr(0, 30); }, "BMP: truncated info header"},
    {"truncated_pixels",
     [] {
       // Five rows of 24 bytes make 120 bytes of pixels, so 10 missing bytes leave the last stored
       // row incomplete.
       auto s = ValidBmp();
       return s.substr(0, s.size() - 10);
     },
     "BMP: truncated pixel data"},
    {"huge_dimensions",
     [] {
       auto s = ValidBmp();
       // Width is at offset 18 and height at 22. Their product, 10^12, is far over the default
       // limit of 268435456 pixels.
       Put32(s, 18, 1000000);
       Put32(s, 22, 1000000);
       return s;
     },
     "exceeds the limit"},
    // Under the pixel limit, but the file cannot hold it: refused before the buffer is allocated.
    {"claims_large_image",
     [] {
       auto s = ValidBmp();
       // 16000 x 16000 is 256000000 pixels, just under the default limit, so the size check passes
       // and the missing data must be what refuses it.
       Put32(s, 18, 16000);
       Put32(s, 22, 16000);
       return s;
     },
     "BMP: truncated pixel data"},
    {"zero_width",
     [] {
       auto s = ValidBmp();
       Put32(s, 18, 0);
       return s;
     },
     "BMP: invalid width"},
    {"negative_width",
     [] {
       auto s = ValidBmp();
       // Stored as 0xFFFFFFF9, which has to be read as signed to be refused as a width. Only the
       // height has a meaning when negative: rows stored top-down.
       Put32(s, 18, uint32_t(-7));
       return s;
     },
     "BMP: invalid width"},
    {"bad_depth",
     [] {
       auto s = ValidBmp();
       Put16(s, 28, 7);
       return s;
     },
     "BMP: unsupported bit depth 7"},
    {"offset_beyond_file",
     [] {
       auto s = ValidBmp();
       // The largest positive signed value, so a test for negative offsets alone would let it
       // through.
       Put32(s, 10, 0x7FFFFFFF);
       return s;
     },
     "BMP: pixel data offset beyond end of file"},
    {"bad_header_size",
     [] {
       auto s = ValidBmp();
       Put32(s, 14, 0xFFFFFFF0);
       return s;
     },
     "BMP: unsupported info header size"},
    {"rle_with_24_bits",
     [] {
       auto s = ValidBmp();
       // Compression 1 is RLE for 8-bit pixels, which does not go with the 24-bit depth left in
       // the header.
       Put32(s, 30, 1);
       return s;
     },
     "BMP: unsupported compression 1"},
    {"rle_truncated",
     [] {
       auto s = ReadFileBytes(DataFile("bmp/bmp8_rle.bmp"));
       return s.substr(0, s.size() - 6);
     },
     "BMP: truncated RLE data"},
    {"palette_truncated",
     [] {
       auto s = ReadFileBytes(DataFile("bmp/bmp8.bmp"));
       // The offset is taken from the full size but the file is then cut to 154 bytes: two headers
       // of 14 + 40 and 25 of the 256 four-byte palette entries. The offset thus lies past the end
       // too, and the expected text holds only if the palette is checked first.
       Put32(s, 10, uint32_t(s.size() - 1));  // pixels "start" at the last byte
       return s.substr(0, 54 + 100);
     },
     "BMP: truncated palette"},
};

class BmpBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BmpBrokenTest, GivesAnInvalidImageAndAnError) {
  std::string bytes = GetParam().make();
  Image img;
  ASSERT_TRUE(img.Create(2, 2, 24));  // a failed decode must leave nothing of this behind
  EXPECT_FALSE(img.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(img.IsValid());
  EXPECT_EQ(img.GetWidth(), 0u);
  EXPECT_NE(img.GetLastError().find(GetParam().error_part), std::string::npos)
      << img.GetLastError();
}

INSTANTIATE_TEST_SUITE_P(Inputs, BmpBrokenTest, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return std::string(info.param.name);
                         });

// Tries each length from 0 up to one byte short of the file. A prefix may still decode to a valid
// image; an error text is asked only of those refused.
TEST(Bmp, EveryTruncationOfEveryFixtureFailsCleanly) {
  for (const char* name : {"bmp4_rle.bmp", "bmp8_rle.bmp", "bmp32_alpha.bmp", "bmp16_565.bmp"}) {
    std::string full = ReadFileBytes(DataFile(std::string("bmp/") + name));
    for (size_t len = 0; len < full.size(); ++len) {
      // A new image for each length, so an error text left by an earlier one cannot satisfy the
      // check.
      Image img;
      img.Decode(reinterpret_cast<const uint8_t*>(full.data()),
                 len);  // must not crash or over-read
      if (!img.IsValid()) {
        EXPECT_FALSE(img.GetLastError().empty()) << name << " at " << len;
      }
    }
  }
}

// An empty image must fail before the existing target is touched; a valid image saved to a folder
// that does not exist must report the system's own error text.
TEST(Bmp, FailedSaveLeavesTheOldFile) {
  TempDir dir;
  std::string target = dir.File("old.bmp");
  WriteFileBytes(target, "precious");
  Image empty;
  EXPECT_FALSE(empty.Save(target, kFormatBmp));
  EXPECT_EQ(ReadFileBytes(target), "precious");
  Image img;
  ASSERT_TRUE(img.Create(4, 4, 24));
  EXPECT_FALSE(img.Save(dir.File("missing-folder/x.bmp"), kFormatBmp));
  EXPECT_NE(img.GetLastError().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace lorvessan

namespace lorvessan {
namespace {

// Save writes a plain bitmap as header plus the buffer itself; the bytes must be those of the
// general encoder.
TEST(Bmp, SaveWritesExactlyWhatTheEncoderMakes) {
  TempDir dir;
  // The last fixture is the one whose buffer cannot be written as it is: 24-bit pixels and a
  // separate alpha layer become 32-bit pixels in the file.
  for (const char* name : {"bmp1.bmp", "bmp4.bmp", "bmp8.bmp", "bmp24.bmp", "bmp32_alpha.bmp"}) {
    Image img;
    ASSERT_TRUE(img.Load(DataFile(std::string("bmp/") + name)));
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(img.Encode(encoded, kFormatBmp));
    ASSERT_TRUE(img.Save(dir.File(name), kFormatBmp));
    EXPECT_EQ(ReadFileBytes(dir.File(name)), std::string(encoded.begin(), encoded.end())) << name;
  }
}

}  // namespace
}  // namespace lorvessan
