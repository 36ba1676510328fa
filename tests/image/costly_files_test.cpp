// Small files that cost much more to decode than their size says: each decode runs in a child
// whose peak memory is read alone, and must stay well within what its picture needs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/codec.h"
#include "image/codecs/jp2.h"
#include "image/codecs/png.h"
#include "image/image.h"
#include "support/load_in_child.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::LoadInChild;
using testing::LoadOutcome;

// Size, depth and the texts kept, as "7x5 24-bit ascii=6291456 ...".
std::string Describe(const Image& img) {
  std::string out = std::to_string(img.GetWidth()) + "x" + std::to_string(img.GetHeight()) + " " +
                    std::to_string(img.GetBpp()) + "-bit";
  for (const auto& [key, text] : img.GetMetadata().texts)
    out += " " + key + "=" + std::to_string(text.size());
  return out;
}

struct CostlyFile {
  const char* file;
  long peak_bound_mb;   // the most the decode may add to the peak resident memory
  const char* outcome;  // Describe of the image, or the start of the error of a refused file
};

const CostlyFile kCostlyFiles[] = {
    // 16 MiB of text at most: the Latin-1 text, 12 MiB in UTF-8, no longer fits and is left out.
    {"png_texts_past_the_bound.png", 48,
     "7x5 24-bit date:create=25 date:modify=25 ascii=6291456 utf8=4194304"},
    {"png_1000001_wide.png", 16,
     "PNG: image of 1000001 x 1 pixels: a side of more than 1000000 pixels is not supported"},
    // OpenJPEG would set up every tile while reading the header, refused or not.
    {"jp2_65025_tiles.j2k", 16,
     "JPEG-2000: 65025 tiles of 1 components: more than 16384 tile components are not supported"},
    {"jp2_refused_in_tiny_tiles.j2k", 16,
     "JPEG-2000: image of 60000 x 60000 pixels exceeds the limit"},
    // 256 MiB of grey pixels, decoded in bands instead of 1 GiB of 32-bit samples at once.
    {"jp2_grey_16384x16384.j2k", 700, "16384x16384 8-bit"},
    // A 32 MiB fax picture, read as one bit a pixel and not through four bytes a pixel.
    // libjpeg-turbo's own scan limit.
    {"jpeg_500_scans.jpg", 16, "32x32 8-bit"},
    {"jpeg_501_scans.jpg", 16, "JPEG: too many scans"},
    {"tiff_fax_16384x16384.tif", 64, "16384x16384 1-bit"},
    // zstd data far too short for the picture, refused before its memory is taken.
    {"tiff_zstd_claims_16384x16384.tif", 16, "TIFF: the image data is too short for its size"},
};

TEST(CostlyFiles, EachStaysWithinItsBound) {
  for (const CostlyFile& c : kCostlyFiles) {
    SCOPED_TRACE(c.file);
    LoadOutcome out =
        LoadInChild(DataFile(std::string("costly/") + c.file), kFormatUnknown, 0, Describe);
    ASSERT_GE(out.peak_growth_kb, 0);
    // The sanitizers' quarantine keeps freed memory: their peak says nothing of ours.
    if (!testing::kSanitized) {
      EXPECT_LT(out.peak_growth_kb, c.peak_bound_mb * 1024);
    }
    const std::string got = out.refused ? out.error : out.note;
    EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << got;
  }
}

// Long text is written compressed, whatever its characters, and reads back as it was.
TEST(CostlyFiles, LongTextIsWrittenCompressed) {
  Image img;
  ASSERT_TRUE(img.Create(4, 4, 24));
  std::string accented;
  for (int i = 0; i < 50000; ++i) accented += "\xC3\xA9";  // é in UTF-8
  img.GetMetadata().texts = {{"Comment", accented}, {"Title", std::string(5000, 't')}};
  img.GetMetadata().xmp = "<x:xmpmeta>" + std::string(200000, ' ') + "</x:xmpmeta>";
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(EncodeWith(*FindCodec(kFormatPng), img, png, error)) << error;
  EXPECT_LT(png.size(), 4000u);
  Image back;
  ASSERT_TRUE(DecodeWith(*FindCodec(kFormatPng), png, back)) << back.GetLastError();
  EXPECT_EQ(back.GetMetadata().texts, img.GetMetadata().texts);
  EXPECT_EQ(back.GetMetadata().xmp, img.GetMetadata().xmp);
}

// A progressive picture's coefficients may take a byte for each pixel the limit allows; the
// same picture in one sequential scan needs none and reads.
TEST(CostlyFiles, ProgressiveCoefficientsAreBoundedByThePixelLimit) {
  Image::SetMaxPixels(65536);
  Image progressive;
  EXPECT_FALSE(progressive.Load(DataFile("costly/progressive_256x256.jpg"), kFormatUnknown));
  EXPECT_EQ(progressive.GetLastError(),
            "JPEG: the coefficients of a progressive picture of 256 x 256 pixels take 128 KiB, "
            "more than the limit of 64 KiB");
  Image::SetMaxPixels(Image::kDefaultMaxPixels);
  ASSERT_TRUE(progressive.Load(DataFile("costly/progressive_256x256.jpg"), kFormatUnknown));
  std::vector<uint8_t> sequential;
  ASSERT_TRUE(progressive.Encode(sequential, kFormatJpg));
  Image::SetMaxPixels(65536);
  Image back;
  EXPECT_TRUE(back.Decode(sequential.data(), sequential.size(), kFormatJpg)) << back.GetLastError();
  Image::SetMaxPixels(Image::kDefaultMaxPixels);
}

// A profile too large for JPEG's markers is left out; the picture is written all the same.
TEST(CostlyFiles, AProfileTooLargeForJpegIsLeftOut) {
  for (size_t size : {size_t{1} << 20, size_t{17} << 20}) {
    Image img;
    ASSERT_TRUE(img.Create(8, 8, 24));
    img.GetMetadata().icc.assign(size, 7);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(img.Encode(jpeg, kFormatJpg)) << img.GetLastError();
    Image back;
    ASSERT_TRUE(back.Decode(jpeg.data(), jpeg.size(), kFormatJpg)) << back.GetLastError();
    const bool fits = size == (size_t{1} << 20);
    EXPECT_EQ(back.GetMetadata().icc.size(), fits ? size : 0u);
    EXPECT_EQ(jpeg.size() > size, fits);  // no marker of it is written
  }
}

// A picture decoded in bands of rows (here of 64, across two tiles) has the pixels of one
// whole decode.
TEST(CostlyFiles, JpegTwoThousandBandsGiveTheWholePicture) {
  Image whole, banded;
  ASSERT_TRUE(whole.Load(DataFile("jp2/astronaut_100x300.jp2"), kFormatUnknown));
  detail::SetJp2BandThreshold(1);
  EXPECT_TRUE(banded.Load(DataFile("jp2/astronaut_100x300.jp2"), kFormatUnknown));
  detail::SetJp2BandThreshold(uint64_t{64} << 20);
  ASSERT_EQ(banded.GetHeight(), 300u);
  ASSERT_EQ(banded.GetBpp(), 24u);
  for (uint32_t r = 0; r < 300; ++r)
    ASSERT_EQ(std::memcmp(banded.GetBits(r), whole.GetBits(r), 300), 0) << "row " << r;
}

}  // namespace
}  // namespace lorvessan
