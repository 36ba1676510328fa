// The codec table's one error path and the alpha helpers the decoders share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/codec.h"
#include "image/image.h"

namespace lorvessan {
namespace {

// With a start position of 0, rfind can match only at the very beginning. The size test also asks
// for some text after the prefix, so "PNG: " alone fails.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0 && text.size() > prefix.size();
}

// Every row's decoder fails on a few zero bytes, and the message starts with the row's name.
TEST(CodecTable, DecodeFailuresNameTheFormatOnce) {
  const std::vector<uint8_t> junk(4, 0);
  for (const Codec& codec : AllCodecs()) {
    if (codec.decode == nullptr) continue;
    Image img;
    // Starts from a valid image, so that finding it invalid afterwards shows the failed decode
    // cleared it.
    img.Create(2, 2, 24);
    EXPECT_FALSE(DecodeWith(codec, junk, img)) << codec.name;
    EXPECT_FALSE(img.IsValid()) << codec.name;
    const std::string prefix = std::string(codec.display) + ": ";
    EXPECT_TRUE(StartsWith(img.GetLastError(), prefix)) << img.GetLastError();
    // Searching from position 1 skips the leading prefix and finds a second copy, as when two
    // layers each add the name.
    EXPECT_EQ(img.GetLastError().find(prefix, 1), std::string::npos) << img.GetLastError();
  }
}

TEST(CodecTable, EncodingAnEmptyImageIsRefusedForEveryFormat) {
  const Image empty;
  for (const Codec& codec : AllCodecs()) {
    if (codec.encode == nullptr) continue;
    // Starts with bytes in it, so the emptiness check below proves that a refusal clears the
    // output.
    std::vector<uint8_t> out{1, 2, 3};
    std::string error;
    EXPECT_FALSE(EncodeWith(codec, empty, out, error)) << codec.name;
    EXPECT_TRUE(out.empty()) << codec.name;
    EXPECT_EQ(error, std::string(codec.display) + ": the image is empty");
  }
}

TEST(CodecAlpha, AdoptsALayerOnlyWhenSomethingIsSet) {
  const struct {
    const char* name;
    std::vector<uint8_t> alpha;
    bool adopted;
  } kCases[] = {
      {"all zero", {0, 0, 0, 0, 0, 0}, false},
      {"one set", {0, 0, 0, 0, 9, 0}, true},
      {"none", {}, false},
      {"wrong size", {1, 2, 3}, false},
  };
  for (const auto& c : kCases) {
    Image img;
    ASSERT_TRUE(img.Create(3, 2, 24));
    AdoptAlphaUnlessZero(img, c.alpha);
    ASSERT_EQ(img.AlphaIsValid(), c.adopted) << c.name;
    if (c.adopted) {
      // The 9 is the fifth value, index 4 = 1 * 3 + 1, which is x = 1 in row 1 of a picture 3
      // wide.
      EXPECT_EQ(img.AlphaGet(1, 1), 9) << c.name;
      EXPECT_EQ(img.AlphaGet(0, 0), 0) << c.name;
    }
  }
}

TEST(CodecAlpha, DropsOnlyAnOpaqueLayer) {
  Image img;
  ASSERT_TRUE(img.Create(3, 2, 8));
  ASSERT_TRUE(img.AlphaCreate());
  // One pixel a single step below opaque is enough to keep the layer. Setting it to 255 later
  // makes the whole layer opaque, which relies on AlphaCreate starting at 255.
  img.AlphaSet(2, 1, 254);
  DropOpaqueAlpha(img);
  EXPECT_TRUE(img.AlphaIsValid());
  img.AlphaSet(2, 1, 255);
  DropOpaqueAlpha(img);
  EXPECT_FALSE(img.AlphaIsValid());
}

}  // namespace
}  // namespace lorvessan
