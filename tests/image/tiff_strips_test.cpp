// A TIFF's strips coded on several threads give the bytes of the same file written row by row.
#include <gtest/gtest.h>

#include <vector>

#include "image/codecs/tiff.h"
#include "image/image.h"
#include "image/ops.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

// Takes the same base picture for each name and changes only its pixel layout; "colour" matches no
// branch and keeps the picture as generated.
Image Kind(const char* kind) {
  Image img = testing::PhotoLikeImage(611, 397, 7);
  const std::string k = kind;
  if (k == "grey") GrayScale(img);
  if (k == "palette") img.DecreaseBpp(4, true);
  if (k == "alpha") {
    img.AlphaCreate();
    // The alpha value is cut to eight bits, so it wraps: x = 40, y = 0 gives 280, which is stored
    // as 24.
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
      for (uint32_t x = 0; x < img.GetWidth(); ++x)
        img.AlphaSet(int32_t(x), int32_t(y), uint8_t(x * 7 + y));
  }
  return img;
}

TEST(TiffStrips, EveryThreadCountWritesTheSameBytes) {
  for (const char* kind : {"colour", "grey", "palette", "alpha"}) {
    SCOPED_TRACE(kind);
    const Image img = Kind(kind);
    detail::SetTiffStripJobs(1);
    std::vector<uint8_t> serial;
    ASSERT_TRUE(img.Encode(serial, kFormatTif));
    for (unsigned jobs : {2u, 3u, 8u}) {
      detail::SetTiffStripJobs(jobs);
      std::vector<uint8_t> parallel;
      ASSERT_TRUE(img.Encode(parallel, kFormatTif));
      EXPECT_EQ(parallel, serial) << jobs << " threads";
    }
    detail::SetTiffStripJobs(0);
    // Equal bytes could still be equally wrong, so the serial file must also decode, to the 397
    // rows it was made with.
    Image back;
    ASSERT_TRUE(back.Decode(serial.data(), serial.size(), kFormatTif));
    EXPECT_EQ(back.GetHeight(), 397u);
  }
}

}  // namespace
}  // namespace lorvessan
