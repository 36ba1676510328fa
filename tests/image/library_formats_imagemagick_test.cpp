// A second opinion from ImageMagick: every GIF, JPEG, PNG, TIFF and JPEG-2000 fixture and every
// such file we write decodes to the same pixels there as here. Lossless files must match
// exactly; JPEG and lossy JPEG-2000 within 2 levels per channel (both sides use the same
// libraries, but not necessarily the same inverse transform and upsampling settings).
#include <gtest/gtest.h>

#include <filesystem>

#include "image/codec.h"
#include "image/image.h"
#include "library_formats_util.h"
#include "small_formats_util.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using namespace libfmt;
using testing::DataFile;
using testing::TempDir;

constexpr int kLossyTolerance = 2;

// Compares our decode of the file with ImageMagick's; returns a description of the first
// difference, or "" when they agree.
std::string CompareWithImageMagick(const std::string& path, int tolerance) {
  Image ours;
  if (!ours.Load(path)) return "we cannot decode it: " + ours.GetLastError();
  uint32_t w = 0, h = 0;
  std::optional<std::vector<uint8_t>> theirs = small_formats::ImageMagickRgba(path, w, h);
  if (!theirs) return "ImageMagick cannot decode it";
  if (w != ours.GetWidth() || h != ours.GetHeight())
    return "size " + std::to_string(w) + "x" + std::to_string(h) + " there";
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = theirs->data() + (size_t{y} * w + x) * 4;
      RGBQuad want = MakeRgb(p[0], p[1], p[2], p[3]);
      RGBQuad got = TopDownPixel(ours, int(x), int(y));
      std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
      if (got.rgbReserved != want.rgbReserved)
        return "alpha " + std::to_string(got.rgbReserved) + " here, " +
               std::to_string(want.rgbReserved) + " there" + at;
      if (want.rgbReserved != 0 && MaxChannelDifference(got, want) > tolerance)
        return "colour differs by " + std::to_string(MaxChannelDifference(got, want)) + at;
    }
  }
  return "";
}

class ImageMagickCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!small_formats::HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
};

TEST_F(ImageMagickCrossCheck, FixturesDecodeAlike) {
  int checked = 0;
  for (const char* folder : {"gif", "jpeg", "png", "tiff", "jp2"}) {
    for (const auto& entry : std::filesystem::directory_iterator(DataFile(folder))) {
      std::string name = entry.path().filename().string();
      if (name.rfind("im_", 0) != 0) continue;  // the damaged files are for the broken-input table
      bool lossy = std::string(folder) == "jpeg" || name.find("lossy") != std::string::npos;
      EXPECT_EQ(CompareWithImageMagick(entry.path().string(), lossy ? kLossyTolerance : 0), "")
          << name;
      ++checked;
    }
  }
  EXPECT_GE(checked, 25);
}

TEST_F(ImageMagickCrossCheck, FilesWeWriteDecodeAlike) {
  struct Source {
    const char* name;
    Image image;
  };
  std::vector<Source> sources;
  sources.push_back({"palette1", MakeIndexed(33, 9, 1)});
  sources.push_back({"palette4", MakeIndexed(33, 9, 4)});
  sources.push_back({"palette8", MakeIndexed(33, 9, 8)});
  sources.push_back({"grey8", MakeGrey(33, 9)});
  sources.push_back({"rgb24", MakeTrueColor(33, 9)});
  sources.push_back({"photo", testing::PhotoLikeImage(64, 48)});
  Image rgba = MakeTrueColor(33, 9);
  AddAlpha(rgba, false);
  sources.push_back({"rgba", rgba});
  Image transparent = MakeIndexed(33, 9, 8);
  AddAlpha(transparent, true);
  sources.push_back({"palette8_transparent", transparent});

  struct Target {
    int format;
    const char* extension;
    uint8_t quality;
    int tolerance;
  };
  const Target targets[] = {{kFormatPng, "png", 75, 0},  {kFormatGif, "gif", 75, 0},
                            {kFormatTif, "tif", 75, 0},  {kFormatJpg, "jpg", 90, kLossyTolerance},
                            {kFormatJp2, "jp2", 100, 0}, {kFormatJp2, "jp2", 30, kLossyTolerance}};
  TempDir dir;
  for (const Target& t : targets) {
    for (Source& s : sources) {
      // JPEG holds no alpha; a GIF's alpha is only on or off.
      if (t.format == kFormatJpg && s.image.AlphaIsValid()) continue;
      if (t.format == kFormatGif && s.name == std::string("rgba")) continue;
      s.image.SetJpegQuality(t.quality);
      std::string path =
          dir.File(std::string(s.name) + "_q" + std::to_string(t.quality) + "." + t.extension);
      ASSERT_TRUE(s.image.Save(path, t.format)) << path << ": " << s.image.GetLastError();
      EXPECT_EQ(CompareWithImageMagick(path, t.tolerance), "") << path;
    }
  }
}

}  // namespace
}  // namespace lorvessan
