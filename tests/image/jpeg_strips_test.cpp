// A JPEG round trip coded in strips gives the picture the whole-picture round trip gives, byte
// for byte: photos, noise, odd sizes, grey and colour, every strip height and quality.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/codecs/jpeg.h"
#include "image/image.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

// The reference result: encodes and decodes in memory on its own copy, so the caller's image stays
// as it was. Failures are EXPECTs because an ASSERT cannot be used in a function that returns a
// value.
Image Whole(Image image, uint8_t quality) {
  image.SetJpegQuality(quality);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(image.Encode(bytes, kFormatJpg)) << image.GetLastError();
  EXPECT_TRUE(image.Decode(bytes.data(), bytes.size(), kFormatJpg)) << image.GetLastError();
  return image;
}

// The ASSERTs leave only this function, so a caller's loop goes on with its next case. Sizes are
// settled first because the byte walk below uses one length for both buffers.
void ExpectSameImage(const Image& got, const Image& want, const std::string& what) {
  ASSERT_EQ(got.GetWidth(), want.GetWidth()) << what;
  ASSERT_EQ(got.GetHeight(), want.GetHeight()) << what;
  ASSERT_EQ(got.GetBpp(), want.GetBpp()) << what;
  ASSERT_EQ(got.GetBufferSize(), want.GetBufferSize()) << what;
  // Finds the position of the first difference, where memcmp would only tell that there is one;
  // with no difference it ends at the buffer size. Dividing by the stride gives the library row,
  // counted from the bottom: byte 50 with a stride of 24 is in row 2.
  size_t first_difference = 0;
  while (first_difference < got.GetBufferSize() &&
         got.GetBits(0)[first_difference] == want.GetBits(0)[first_difference])
    ++first_difference;
  EXPECT_EQ(first_difference, want.GetBufferSize())
      << what << ": first differing byte in row " << first_difference / want.GetEffWidth();
  EXPECT_EQ(got.GetPalette(), want.GetPalette()) << what;
  EXPECT_EQ(got.AlphaIsValid(), want.AlphaIsValid()) << what;
  EXPECT_EQ(got.GetType(), want.GetType()) << what;
  EXPECT_EQ(got.GetJpegQuality(), want.GetJpegQuality()) << what;
  const ImageMetadata& g = got.GetMetadata();
  const ImageMetadata& w = want.GetMetadata();
  EXPECT_EQ(g.exif, w.exif) << what;
  EXPECT_EQ(g.xmp, w.xmp) << what;
  EXPECT_EQ(g.icc, w.icc) << what;
  EXPECT_EQ(g.dpi_x, w.dpi_x) << what;
  EXPECT_EQ(g.dpi_y, w.dpi_y) << what;
  EXPECT_EQ(g.metric, w.metric) << what;
  EXPECT_EQ(g.texts, w.texts) << what;
  EXPECT_EQ(g.jpeg_quality, w.jpeg_quality) << what;
}

// A file that fails to load still comes back, as an invalid image; the test checks IsValid before
// using it.
Image Photo(const std::string& file) {
  Image image;
  EXPECT_TRUE(image.Load(testing::DataFile(file))) << file << ": " << image.GetLastError();
  return image;
}

// An 8-bit grey picture of bytes all over the range, padding included.
Image GreyNoise(uint32_t w, uint32_t h) { return testing::NoiseImage(w, h, 8, 7, 0, 256); }

struct Case {
  const char* name;
  Image image;
};

// Sizes are mostly not multiples of 16, so edge blocks are partly filled: 157 x 203 leaves 13
// columns and 11 rows over. The single column is the extreme case, and 1000 rows give many strips.
std::vector<Case> Pictures() {
  std::vector<Case> cases;
  cases.push_back({"astronaut 320 x 320", Photo("robust/astronaut.jpg")});
  cases.push_back({"coffee 432 x 288", Photo("robust/coffee.jpg")});
  cases.push_back({"chelsea 451 x 300", Photo("robust/chelsea.jpg")});
  cases.push_back({"grey camera 229 x 173", Photo("jpeg/camera_grey_229x173.jpg")});
  // Row padding full of noise, as an LSB mark leaves it: the round trip zeroes it.
  cases.push_back({"colour noise 157 x 203", testing::NoiseImage(157, 203, 24, 3, 0, 256)});
  cases.push_back({"grey noise 91 x 77", GreyNoise(91, 77)});
  cases.push_back({"photo-like 64 x 1000", testing::PhotoLikeImage(64, 1000, 5)});
  cases.push_back({"one column 1 x 97", testing::NoiseImage(1, 97, 24, 9, 0, 256)});
  return cases;
}

TEST(JpegStrips, EqualToTheWholeRoundTrip) {
  const std::vector<Case> cases = Pictures();
  for (const Case& c : cases) {
    ASSERT_TRUE(c.image.IsValid()) << c.name;
    for (uint8_t quality : {20, 50, 75, 95}) {
      // Made once for each picture and quality, then shared by the four strip heights.
      const Image want = Whole(c.image, quality);
      // 1 and 17 are rounded up to whole MCU rows; 0 lets the height and threads choose.
      for (uint32_t strip_rows : {1u, 17u, 48u, 0u}) {
        // The strip round trip replaces the image in place, so each height must start from a fresh
        // copy of the source.
        Image got = c.image;
        ASSERT_TRUE(JpegRoundTripInStrips(got, quality, 4, strip_rows)) << got.GetLastError();
        ExpectSameImage(got, want,
                        std::string(c.name) + ", quality " + std::to_string(quality) +
                            ", strips of " + std::to_string(strip_rows));
      }
    }
  }
}

TEST(JpegStrips, MetadataAndAlphaAsAfterTheWholeRoundTrip) {
  Image image = testing::PhotoLikeImage(120, 90, 2);
  image.AlphaCreate();
  // About 96 and 72 dpi; the two differ so that swapped axes would show.
  image.GetMetadata().SetPixelsPerMetre(3780, 2835);
  image.GetMetadata().xmp = "<x:xmpmeta/>";
  image.GetMetadata().texts = {{"Comment", "dropped by JPEG"}};
  // Starts as PNG so that a strip round trip that forgets to set the type is caught.
  image.SetType(kFormatPng);
  const Image want = Whole(image, 80);
  // Confirms that the reference itself lost the alpha and kept the XMP, so the comparison below
  // tests both.
  ASSERT_FALSE(want.AlphaIsValid());
  ASSERT_EQ(want.GetMetadata().xmp, "<x:xmpmeta/>");
  ASSERT_TRUE(JpegRoundTripInStrips(image, 80, 3, 16)) << image.GetLastError();
  ExpectSameImage(image, want, "with alpha and metadata");
}

TEST(JpegStrips, OtherLayoutsGoWhole) {
  // A colour palette and a grey palette out of order decode to other layouts than they have.
  const std::vector<RGBQuad> colours = {MakeRgb(200, 10, 10), MakeRgb(10, 200, 10),
                                        MakeRgb(10, 10, 200), MakeRgb(250, 250, 0)};
  std::vector<RGBQuad> reversed_grey(256);
  for (int i = 0; i < 256; ++i)
    reversed_grey[size_t(i)] = MakeRgb(uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i));
  const std::vector<Case> cases = [&] {
    std::vector<Case> c;
    c.push_back({"4-bit colour palette",
                 testing::IndexedImage(50, 70, 4, colours, [](uint32_t x, uint32_t y) {
                   // Cycles through the four palette entries in 5 x 7 blocks: (12, 15) gives 2 + 2
                   // = 4, which wraps to entry 0.
                   return uint8_t((x / 5 + y / 7) % 4);
                 })});
    c.push_back({"reversed grey palette",
                 testing::IndexedImage(50, 70, 8, reversed_grey,
                                       [](uint32_t x, uint32_t y) { return uint8_t(x * 5 + y); })});
    return c;
  }();
  for (const Case& c : cases) {
    const Image want = Whole(c.image, 60);
    Image got = c.image;
    ASSERT_TRUE(JpegRoundTripInStrips(got, 60, 2, 16)) << got.GetLastError();
    ExpectSameImage(got, want, c.name);
  }
}

// libjpeg accepts at most 65500 pixels a side, so 65501 is the smallest width refused. The strip
// path must give the same error text and leave pixels and metadata alone.
TEST(JpegStrips, TooWideForJpegFailsAsTheWholeRoundTripAndChangesNothing) {
  Image image = testing::NoiseImage(65501, 40, 24, 4, 0, 256);
  const Image before = image;
  std::vector<uint8_t> bytes;
  ASSERT_FALSE(image.Encode(bytes, kFormatJpg));
  // Copied now, because the next call on the same image replaces its error text.
  const std::string whole_error = image.GetLastError();
  EXPECT_FALSE(JpegRoundTripInStrips(image, 75, 2, 16));
  EXPECT_EQ(image.GetLastError(), whole_error);
  // Puts the old quality back before comparing, so a quality of 75 left behind by the refused call
  // does not count as a change.
  image.SetJpegQuality(before.GetJpegQuality());
  ExpectSameImage(image, before, "refused");
}

}  // namespace
}  // namespace lorvessan
