// The faults other writers' files showed: each case is the smallest file that shows it.
#include <gtest/gtest.h>

#include <cstring>

#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;

// Feeds Image small files of the kinds other programs write, and checks the pixels, alpha, depth
// or exact error text that come back. Fixtures are read whole into byte vectors, so that a test
// can cut them at a chosen byte, while the BMP and TGA cases are put together in memory field by
// field. The last two tests start from generated pixels and go through the encoders instead.
// Decodes names no format, so the bytes alone must tell the decoder what they are.
std::vector<uint8_t> Bytes(const std::string& file) {
  std::string s = ReadFileBytes(DataFile(file));
  return std::vector<uint8_t>(s.begin(), s.end());
}

bool Decodes(const std::vector<uint8_t>& b, Image& img) { return img.Decode(b.data(), b.size()); }

// Compares the raw pixel buffers only: dimensions, palette and alpha layer are not looked at. The
// size test comes first so that memcmp stays inside both buffers.
bool SamePixels(const Image& a, const Image& b) {
  return a.GetBufferSize() == b.GetBufferSize() &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()) == 0;
}

// Offsets of every start-of-scan marker.
std::vector<size_t> Scans(const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  // Writing the bound as i + 1 keeps b[i + 1] in range and also copes with an empty vector, where
  // size() - 1 would wrap.
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA) at.push_back(i);
  return at;
}

TEST(OtherWriters, JpegWithoutItsEndMarkerReadsButACutScanDoesNot) {
  for (const char* file : {"jpeg/im_rgb.jpg", "jpeg/im_progressive.jpg"}) {
    std::vector<uint8_t> whole = Bytes(file);
    Image full;
    ASSERT_TRUE(Decodes(whole, full)) << file;
    // Makes sure the last two bytes really are the end marker FF D9, so that dropping two bytes
    // below removes that and no image data.
    ASSERT_EQ(whole[whole.size() - 2], 0xFF);
    ASSERT_EQ(whole.back(), 0xD9);
    std::vector<uint8_t> no_end(whole.begin(), whole.end() - 2);
    Image img;
    ASSERT_TRUE(Decodes(no_end, img)) << file << ": " << img.GetLastError();
    EXPECT_TRUE(SamePixels(img, full)) << file;
    // Cut in the middle of the last scan's data.
    size_t last = Scans(whole).back();
    // With 1000 bytes and the last scan at 800, this keeps 800 + 200 / 2 = 900 bytes.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(last + (whole.size() - last) / 2));
    EXPECT_FALSE(Decodes(cut, img)) << file;
    EXPECT_EQ(img.GetLastError(), "JPEG: premature end of data") << file;
  }
  // A progressive file cut between two scans has every scan it holds complete, and still
  // misses the later ones.
  std::vector<uint8_t> progressive = Bytes("jpeg/im_progressive.jpg");
  std::vector<size_t> scans = Scans(progressive);
  // More than two scans means the cut below still leaves at least two whole ones.
  ASSERT_GT(scans.size(), 2u);
  std::vector<uint8_t> between(progressive.begin(),
                               progressive.begin() + long(scans[scans.size() - 1]));
  Image img;
  EXPECT_FALSE(Decodes(between, img));
  EXPECT_EQ(img.GetLastError(), "JPEG: premature end of data");
}

TEST(OtherWriters, OneBitGreyPngStaysOneBitAndSavesAsWbmp) {
  Image img;
  ASSERT_TRUE(img.Load(DataFile("png/im_gray1.png")));
  EXPECT_EQ(img.GetBpp(), 1u);
  std::vector<uint8_t> png, wbmp;
  ASSERT_TRUE(img.Encode(png, kFormatPng));
  // IHDR's depth byte: 8 signature bytes, 8 of chunk length and type, then 4 each for width and
  // height make 24.
  EXPECT_EQ(png[24], 1);  // bit depth
  EXPECT_EQ(png[25], 0);  // colour type grey
  EXPECT_TRUE(img.Encode(wbmp, kFormatWbmp)) << img.GetLastError();
  Image back;
  ASSERT_TRUE(Decodes(png, back));
  EXPECT_TRUE(SamePixels(back, img));
}

// A BMP V4 header of 16-bit ARGB1555 pixels (ImageMagick's bmp:subtype=ARGB1555).
TEST(OtherWriters, SixteenBitBmpKeepsItsAlphaMask) {
  // Bytes 10 to 13 hold the pixel offset, 14 + 108 = 122, which the rest of the file must match.
  std::vector<uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 108, 0, 0, 0};
  auto u32 = [&](uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  auto u16 = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  u32(108);
  u32(2);
  u32(1);
  u16(1);
  u16(16);
  u32(3);
  u32(4);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  u32(0x7C00);
  u32(0x03E0);
  u32(0x001F);
  u32(0x8000);
  // The fields so far fill 56 of the header's 108 bytes; zeros fill the rest, so the pixels start
  // at 122 as declared.
  b.resize(14 + 108, 0);
  u16(0x8000 | 0x7C00);  // opaque red
  u16(0x001F);           // transparent blue
  Image img;
  ASSERT_TRUE(Decodes(b, img)) << img.GetLastError();
  ASSERT_TRUE(img.AlphaIsValid());
  // Five-bit red 31 must widen to the full 255, not to 31 * 8 = 248.
  EXPECT_EQ(img.GetPixelColor(0, 0), MakeRgb(255, 0, 0, 255));
  EXPECT_EQ(img.AlphaGet(1, 0), 0);
}

TEST(OtherWriters, SixteenBitGreyTgaIsGreyAndAlpha) {
  std::vector<uint8_t> b(18, 0);
  b[2] = 3;   // grey
  b[12] = 2;  // width 2
  b[14] = 1;  // height 1
  b[16] = 16;
  b[17] = 8;  // eight alpha bits
  // Two pixels, each a grey byte and then its alpha: 200 with 255, 40 with 128.
  b.insert(b.end(), {200, 255, 40, 128});
  Image img;
  ASSERT_TRUE(Decodes(b, img)) << img.GetLastError();
  EXPECT_EQ(img.GetBpp(), 8u);
  ASSERT_TRUE(img.AlphaIsValid());
  EXPECT_EQ(img.GetPixelIndex(0, 0), 200);
  EXPECT_EQ(img.GetPixelIndex(1, 0), 40);
  EXPECT_EQ(img.AlphaGet(1, 0), 128);
}

TEST(OtherWriters, IconsAbove256PixelsHoldAPngThatKeepsTheirPixels) {
  Image img;
  ASSERT_TRUE(img.Create(300, 260, 24));
  img.AlphaCreate();
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 300; ++x) {
      img.SetPixelColor(x, y, MakeRgb(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
      img.AlphaSet(x, y, uint8_t(x + y));
    }
  std::vector<uint8_t> ico;
  ASSERT_TRUE(img.Encode(ico, kFormatIco));
  // The first image's data starts at 22, after the 6-byte icon header and one 16-byte directory
  // entry.
  EXPECT_EQ(std::memcmp(ico.data() + 22, "\x89PNG", 4), 0);
  Image back;
  ASSERT_TRUE(Decodes(ico, back));
  EXPECT_TRUE(SamePixels(back, img));
  // SamePixels ignores alpha, so one corner is checked here: 299 + 259 = 558, which wraps to 46.
  EXPECT_EQ(back.AlphaGet(299, 259), uint8_t(299 + 259));
}

TEST(OtherWriters, Jpeg2000FilesGrowWithTheQuality) {
  Image img;
  ASSERT_TRUE(img.Create(96, 96, 24));
  uint32_t seed = 1;
  for (uint32_t i = 0; i < img.GetBufferSize(); ++i) {
    // The fixed seed and wrapping unsigned arithmetic give the same noise on every run.
    seed = seed * 1103515245 + 12345;
    img.GetBits()[i] = uint8_t(seed >> 16);  // noise: its lossless file is the raw size
  }
  size_t previous = 0;
  for (int q : {1, 10, 25, 50, 75, 99}) {
    img.SetJpegQuality(uint8_t(q));
    std::vector<uint8_t> out;
    ASSERT_TRUE(img.Encode(out, kFormatJp2));
    EXPECT_GT(out.size(), previous) << q;
    // About quality/100 of the uncompressed size.
    EXPECT_NEAR(double(out.size()) / (96 * 96 * 3), q / 100.0, 0.05 + q / 1000.0) << q;
    previous = out.size();
  }
}

}  // namespace
}  // namespace lorvessan
