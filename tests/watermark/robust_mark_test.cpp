// The robust mark on real photos: what it survives, what it refuses, and that it never
// reports a mark that is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/ops.h"
#include "imageops/psnr.h"
#include "support/temp_dir.h"
#include "watermark/robust_mark.h"

namespace lorvessan {
namespace {

constexpr uint64_t kId = 0x0123456789ABCDEFull;
constexpr const char* kKey = "Robust Key";

Image Photo(const std::string& name) {
  Image image;
  EXPECT_TRUE(image.Load(testing::DataFile("robust/" + name))) << image.GetLastError();
  return image;
}

Image Marked(const std::string& name) {
  Image image = Photo(name);
  const RobustEmbedResult r = EmbedRobustMark(image, kKey, kId);
  EXPECT_TRUE(r.ok) << r.message;
  return image;
}

Image Jpeg(const Image& image, int quality) {
  Image copy = image;
  copy.SetJpegQuality(uint8_t(quality));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(copy.Encode(bytes, kFormatJpg));
  Image out;
  EXPECT_TRUE(out.Decode(bytes.data(), bytes.size(), kFormatJpg));
  return out;
}

// The part of the picture from (x0, y0) of the given size, in library coordinates.
Image Cropped(const Image& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  Image out;
  EXPECT_TRUE(out.Create(w, h, 24));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      out.SetPixelColor(int32_t(x), int32_t(y),
                        image.GetPixelColor(int32_t(x0 + x), int32_t(y0 + y)));
  return out;
}

Image CropTenPercent(const Image& image) {
  const uint32_t w = image.GetWidth() * 9 / 10, h = image.GetHeight() * 9 / 10;
  return Cropped(image, image.GetWidth() - w, (image.GetHeight() - h) / 3, w, h);
}

Image Mirrored(const Image& image) {
  Image out = image;
  const int32_t w = int32_t(image.GetWidth());
  for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y)
    for (int32_t x = 0; x < w; ++x) out.SetPixelColor(w - 1 - x, y, image.GetPixelColor(x, y));
  return out;
}

Image Rotated(const Image& image, float angle) {
  Image out = image;
  EXPECT_TRUE(Rotate(out, angle));
  return out;
}

TEST(RobustMark, SurvivesWhatTheWebDoes) {
  struct Attack {
    const char* name;
    Image (*apply)(const Image&);
  };
  const Attack attacks[] = {
      {"none", [](const Image& i) { return i; }},
      {"JPEG 50", [](const Image& i) { return Jpeg(i, 50); }},
      {"crop 10 %", [](const Image& i) { return CropTenPercent(i); }},
      {"rotation 15", [](const Image& i) { return Rotated(i, 15.0f); }},
      {"mirror", [](const Image& i) { return Mirrored(i); }},
  };
  for (const char* photo : {"astronaut.jpg", "coffee.jpg", "chelsea.jpg"}) {
    const Image marked = Marked(photo);
    for (const Attack& attack : attacks) {
      const RobustReadResult r = ReadRobustMark(attack.apply(marked), kKey);
      SCOPED_TRACE(std::string(photo) + ", " + attack.name);
      ASSERT_TRUE(r.ok) << r.message;
      EXPECT_TRUE(r.found);
      EXPECT_EQ(r.id, kId);
      EXPECT_GE(r.score, kRobustScoreBar);
      EXPECT_NEAR(r.scale, 1.0, 0.01);
    }
  }
}

Image Encoded(const Image& image, int format, int quality) {
  Image copy = image;
  copy.SetJpegQuality(uint8_t(quality));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(copy.Encode(bytes, format));
  Image out;
  EXPECT_TRUE(out.Decode(bytes.data(), bytes.size(), format));
  return out;
}

Image Negative(const Image& image) {
  Image out = image;
  EXPECT_TRUE(Negative(out));
  return out;
}

// The photo at 1:1 on a light 1920 x 1080 page with a dark bar across its top, as a screenshot
// shows it: the page's working grid is twice as coarse as the photo's.
Image OnScreenshotCanvas(const Image& image) {
  Image out;
  EXPECT_TRUE(out.Create(1920, 1080, 24));
  for (int32_t y = 0; y < 1080; ++y)
    for (int32_t x = 0; x < 1920; ++x)
      out.SetPixelColor(x, y, y >= 1000 ? RGBQuad{60, 60, 60, 0} : RGBQuad{245, 245, 245, 0});
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    for (uint32_t x = 0; x < image.GetWidth(); ++x)
      out.SetPixelColor(int32_t(x + 300), int32_t(y + 200),
                        image.GetPixelColor(int32_t(x), int32_t(y)));
  return out;
}

// x moved by k times the distance from the middle row, bilinear, white where nothing lands.
Image Sheared(const Image& image, double k) {
  Image out;
  const int32_t w = int32_t(image.GetWidth()), h = int32_t(image.GetHeight());
  EXPECT_TRUE(out.Create(uint32_t(w), uint32_t(h), 24));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double sx = x - k * (y - h / 2.0);
      const int32_t x0 = int32_t(std::floor(sx));
      const double f = sx - x0;
      if (x0 < 0 || x0 + 1 >= w) {
        out.SetPixelColor(x, y, RGBQuad{255, 255, 255, 0});
        continue;
      }
      const RGBQuad a = image.GetPixelColor(x0, y), b = image.GetPixelColor(x0 + 1, y);
      auto mix = [&](uint8_t p, uint8_t q) { return uint8_t(std::lround(p + f * (q - p))); };
      out.SetPixelColor(x, y,
                        RGBQuad{mix(a.rgbBlue, b.rgbBlue), mix(a.rgbGreen, b.rgbGreen),
                                mix(a.rgbRed, b.rgbRed), 0});
    }
  return out;
}

// The cases that the web adds beyond a plain re-encoding, each read blind.
TEST(RobustMark, ReadsTheHardCases) {
  struct Attack {
    const char* name;
    Image (*apply)(const Image&);
  };
  const Attack attacks[] = {
      {"JPEG 2000 at 1/25 of its size", [](const Image& i) { return Encoded(i, kFormatJp2, 4); }},
      {"negative", [](const Image& i) { return Negative(i); }},
      {"200 x 200 crop", [](const Image& i) { return Cropped(i, 120, 50, 200, 200); }},
      {"on a screenshot", [](const Image& i) { return OnScreenshotCanvas(i); }},
      {"sheared by 6 degrees", [](const Image& i) { return Sheared(i, 0.105); }},
  };
  for (const char* photo : {"chelsea.jpg", "coffee.jpg"}) {
    const Image marked = Marked(photo);
    for (const Attack& attack : attacks) {
      SCOPED_TRACE(std::string(photo) + ", " + attack.name);
      const RobustReadResult r = ReadRobustMark(attack.apply(marked), kKey);
      ASSERT_TRUE(r.ok) << r.message;
      EXPECT_TRUE(r.found);
      EXPECT_EQ(r.id, kId);
      EXPECT_EQ(r.negative, attack.apply == attacks[1].apply);
    }
  }
}

// The texture at 2000 x 1500, mirrored into the four quarters of a 4000 x 3000 picture.
Image MirroredMosaic(const std::string& name) {
  Image quarter = Photo(name);
  EXPECT_TRUE(Resample2(quarter, 2000, 1500));
  Image out;
  EXPECT_TRUE(out.Create(4000, 3000, 24));
  for (int32_t y = 0; y < 1500; ++y)
    for (int32_t x = 0; x < 2000; ++x) {
      const RGBQuad c = quarter.GetPixelColor(x, y);
      out.SetPixelColor(x, y, c);
      out.SetPixelColor(3999 - x, y, c);
      out.SetPixelColor(x, 2999 - y, c);
      out.SetPixelColor(3999 - x, 2999 - y, c);
    }
  return out;
}

// A picture whose content repeats has a spectrum full of peaks of its own, among which the
// template's are lost; the fresh mark must read all the same.
TEST(RobustMark, ReadsAFreshMarkOnASelfSimilarPicture) {
  Image mosaic = MirroredMosaic("gravel.jpg");
  ASSERT_TRUE(EmbedRobustMark(mosaic, kKey, kId).ok);
  const RobustReadResult r = ReadRobustMark(mosaic, kKey);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.id, kId);
}

// Each pixel of the original moved by the changes of both marked copies.
Image BothMarks(const Image& original, const Image& a, const Image& b) {
  Image out = original;
  for (uint32_t y = 0; y < out.GetHeight(); ++y)
    for (uint32_t x = 0; x < out.GetWidth() * 3; ++x) {
      const int v = a.GetBits(y)[x] + b.GetBits(y)[x] - original.GetBits(y)[x];
      out.GetBits(y)[x] = uint8_t(std::clamp(v, 0, 255));
    }
  return out;
}

// A second identifier under the same key: the reader says a mark is there that it cannot read;
// lifted, the first is gone and the second reads alone.
TEST(RobustMark, ASecondIdentifierUnderTheSameKey) {
  constexpr uint64_t kOther = 0xFEDCBA9876543210ull;
  for (const char* photo : {"chelsea.jpg", "coffee.jpg"}) {
    SCOPED_TRACE(photo);
    // Both from the same origin, where their payloads garble each other.
    const Image original = Photo(photo);
    Image first_mark = original, other = original;
    ASSERT_TRUE(EmbedRobustMark(first_mark, kKey, kId, kRobustDefaultPsnr, RobustOrigin{0, 0}).ok);
    ASSERT_TRUE(EmbedRobustMark(other, kKey, kOther, kRobustDefaultPsnr, RobustOrigin{0, 0}).ok);
    const RobustReadResult both = ReadRobustMark(BothMarks(original, first_mark, other), kKey);
    EXPECT_FALSE(both.found);
    EXPECT_TRUE(both.unreadable);
    EXPECT_GE(both.score, kRobustPresentBar);
    EXPECT_EQ(RobustExistingMark(both),
              "The picture already carries a mark under this key whose identifier cannot be "
              "read.");

    Image again = Marked(photo);
    const RobustReadResult first = ReadRobustMark(again, kKey);
    EXPECT_EQ(RobustExistingMark(first),
              "The picture already carries a mark under this key, identifier 0123456789abcdef.");
    ASSERT_TRUE(LiftRobustMark(again, kKey, first.id));
    const RobustReadResult lifted = ReadRobustMark(again, kKey);
    EXPECT_FALSE(lifted.found);
    EXPECT_LT(lifted.score, kRobustScoreBar);
    ASSERT_TRUE(EmbedRobustMark(again, kKey, kOther).ok);
    EXPECT_EQ(ReadRobustMark(again, kKey).id, kOther);
  }
  // Unmarked, and marked under another key: nothing is there.
  for (const Image& image : {Photo("coffee.jpg"), Marked("chelsea.jpg")}) {
    const RobustReadResult r = ReadRobustMark(image, "another key");
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.unreadable);
    EXPECT_EQ(RobustExistingMark(r), "");
  }
}

// Noise of a fixed generator, so that the case is the same on every run.
Image Noise(uint32_t side) {
  Image image;
  EXPECT_TRUE(image.Create(side, side, 24));
  uint32_t state = 12345;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side * 3; ++x) {
      state = state * 1103515245u + 12345u;
      image.GetBits(y)[x] = uint8_t(state >> 24);
    }
  return image;
}

// A mark that its picture's own texture would hide is not reported as made.
TEST(RobustMark, RefusesAMarkThatDoesNotReadBack) {
  struct Case {
    const char* name;
    Image image;
    double psnr;
  };
  const Case cases[] = {
      {"noise 256 x 256 at 40 dB", Noise(256), 40.0},
      {"a 320 x 320 photo at 50 dB", Photo("astronaut.jpg"), 50.0},
  };
  for (const Case& c : cases) {
    Image image = c.image;
    const RobustEmbedResult r = EmbedRobustMark(image, kKey, kId, c.psnr);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.message, kRobustNoReadBackMessage) << c.name;
    EXPECT_EQ(PsnrOfImages(image, c.image), std::optional<double>(INFINITY)) << c.name;
  }
}

TEST(RobustMark, ReportsTheTurnAndTheMirror) {
  const Image marked = Marked("chelsea.jpg");
  const RobustReadResult turned = ReadRobustMark(Rotated(marked, 15.0f), kKey);
  ASSERT_TRUE(turned.found);
  // Rotate turns clockwise, which is -15 degrees counter-clockwise.
  EXPECT_NEAR(turned.angle, -15.0, 0.3);
  EXPECT_FALSE(turned.mirrored);
  const RobustReadResult mirrored = ReadRobustMark(Mirrored(marked), kKey);
  ASSERT_TRUE(mirrored.found);
  EXPECT_TRUE(mirrored.mirrored);
}

TEST(RobustMark, FindsNothingWithoutTheMarkOrTheKey) {
  const RobustReadResult unmarked = ReadRobustMark(Photo("coffee.jpg"), kKey);
  EXPECT_TRUE(unmarked.ok);
  EXPECT_FALSE(unmarked.found);
  EXPECT_EQ(unmarked.id, 0u);
  EXPECT_LT(unmarked.score, kRobustScoreBar);
  // The key is taken as typed: one letter in another case is another key.
  const RobustReadResult wrong = ReadRobustMark(Marked("coffee.jpg"), "robust Key");
  EXPECT_TRUE(wrong.ok);
  EXPECT_FALSE(wrong.found);
  EXPECT_EQ(wrong.id, 0u);
}

TEST(RobustMark, ReachesTheTargetPsnr) {
  // At 320 pixels this photo cannot carry the mark at 50 dB (see below); at 640 it can.
  Image original = Photo("astronaut.jpg");
  ASSERT_TRUE(Resample2(original, 640, 640));
  for (double target : {30.0, 40.0, 50.0}) {
    Image marked = original;
    const RobustEmbedResult r = EmbedRobustMark(marked, kKey, kId, target);
    ASSERT_TRUE(r.ok) << r.message;
    const std::optional<double> psnr = PsnrOfImages(marked, original);
    ASSERT_TRUE(psnr);
    EXPECT_NEAR(*psnr, target, 0.1);
    EXPECT_NEAR(r.psnr, *psnr, 0.01);
  }
}

TEST(RobustMark, GreyStaysGreyAndPalettesBecomeTrueColour) {
  Image grey = Photo("astronaut.jpg");
  ASSERT_TRUE(GrayScale(grey));
  ASSERT_TRUE(EmbedRobustMark(grey, kKey, kId).ok);
  EXPECT_EQ(grey.GetBpp(), 8u);
  EXPECT_TRUE(grey.IsGrayScale());
  EXPECT_EQ(ReadRobustMark(grey, kKey).id, kId);

  Image palette = Photo("coffee.jpg");
  ASSERT_TRUE(palette.DecreaseBpp(8, false));
  ASSERT_FALSE(palette.IsGrayScale());
  ASSERT_TRUE(EmbedRobustMark(palette, kKey, kId).ok);
  EXPECT_EQ(palette.GetBpp(), 24u);
  EXPECT_EQ(ReadRobustMark(palette, kKey).id, kId);
}

// From about 1800 pixels on the short side the mask is worked out on a grid twice as coarse as
// the mark's own, so its rows are shorter than the picture's.
TEST(RobustMark, LargePicturesTakeTheMaskFromACoarserGrid) {
  Image large = Photo("astronaut.jpg");
  ASSERT_TRUE(GrayScale(large));
  ASSERT_TRUE(Resample2(large, 1800, 1800));
  ASSERT_TRUE(EmbedRobustMark(large, kKey, kId).ok);
  EXPECT_EQ(ReadRobustMark(large, kKey).id, kId);
}

// FNV-1a over the pixel bytes of every row, padding left out.
uint64_t PixelHash(const Image& image) {
  uint64_t h = 1469598103934665603ull;
  const size_t row = size_t(image.GetWidth()) * image.GetBpp() / 8;
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    for (size_t i = 0; i < row; ++i) h = (h ^ image.GetBits(y)[i]) * 1099511628211ull;
  return h;
}

// Marked pictures are stored: the same picture, key and identifier must give the same bytes
// whatever the machine's cores (the whole-picture passes run in row bands). The hashes are of
// `robust embed` outputs made before those passes were spread over threads.
TEST(RobustMark, MarksTheSameBytesAsBefore) {
  Image large = Photo("astronaut.jpg");
  ASSERT_TRUE(GrayScale(large));
  ASSERT_TRUE(Resample2(large, 1800, 1800));
  struct Case {
    const char* name;
    Image image;
    uint64_t hash;
  };
  const Case cases[] = {
      {"colour 432 x 288", Photo("coffee.jpg"), 0xe1625e161595c046ull},
      {"grey 1800 x 1800, coarser mask", large, 0x6350d1bab4ca2ee2ull},
  };
  for (const Case& c : cases) {
    Image image = c.image;
    // The tile from (0, 0), as every mark was made before its origin was drawn.
    ASSERT_TRUE(EmbedRobustMark(image, kKey, kId, kRobustDefaultPsnr, RobustOrigin{0, 0}).ok)
        << c.name;
    EXPECT_EQ(PixelHash(image), c.hash) << c.name;
  }
}

// No two pictures carry the tile in step, so that averaging many marked pictures of one key
// lays no pattern bare; the same picture is marked byte for byte the same; and marks made with
// the tile from the top left, as the first ones were, read as before.
TEST(RobustMark, EachPictureCarriesTheTileFromItsOwnOrigin) {
  std::vector<RobustOrigin> origins;
  for (const char* photo : {"astronaut.jpg", "coffee.jpg", "chelsea.jpg"}) {
    const Image marked = Marked(photo);
    EXPECT_EQ(PixelHash(Marked(photo)), PixelHash(marked)) << photo;
    const std::optional<RobustOrigin> origin = RobustTileOrigin(marked, kKey);
    ASSERT_TRUE(origin) << photo;
    EXPECT_EQ(std::count(origins.begin(), origins.end(), *origin), 0) << photo;
    origins.push_back(*origin);

    Image first_layout = Photo(photo);
    ASSERT_TRUE(
        EmbedRobustMark(first_layout, kKey, kId, kRobustDefaultPsnr, RobustOrigin{0, 0}).ok);
    EXPECT_EQ(RobustTileOrigin(first_layout, kKey), std::optional<RobustOrigin>(RobustOrigin{0, 0}))
        << photo;
    EXPECT_EQ(ReadRobustMark(Jpeg(first_layout, 75), kKey).id, kId) << photo;
  }
}

TEST(RobustMark, RefusesAndLeavesThePictureAsItWas) {
  const Image photo = Photo("chelsea.jpg");
  struct Case {
    const char* name;
    Image image;
    const char* key;
    double psnr;
    const char* message;
  };
  const Case cases[] = {
      {"short side 255", Cropped(photo, 0, 0, 400, 255), kKey, 40.0, kRobustTooSmallMessage},
      {"empty key", photo, "", 40.0, kRobustEmptyKeyMessage},
      {"PSNR 29.9", photo, kKey, 29.9, kRobustPsnrRangeMessage},
      {"PSNR 50.1", photo, kKey, 50.1, kRobustPsnrRangeMessage},
  };
  for (const Case& c : cases) {
    Image image = c.image;
    const RobustEmbedResult r = EmbedRobustMark(image, c.key, kId, c.psnr);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(PsnrOfImages(image, c.image), std::optional<double>(INFINITY)) << c.name;
  }
  const RobustReadResult small = ReadRobustMark(Cropped(photo, 0, 0, 400, 127), kKey);
  EXPECT_FALSE(small.ok);
  EXPECT_FALSE(small.found);
  EXPECT_EQ(small.message, kRobustTooSmallToReadMessage);
}

}  // namespace
}  // namespace lorvessan
