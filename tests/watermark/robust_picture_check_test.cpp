// Renders the robust mark at its default strength into files for a person to look at:
// <build>/pictures/robust/*.png. The face and the dark background of the astronaut are the
// smooth surfaces where grain would show first; the "x2" copies are the same pictures at twice
// the size, as a viewer zoomed in shows them. The checks only make sure they were made and that
// the strength is what was asked.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "image/codec.h"
#include "image/ops.h"
#include "imageops/psnr.h"
#include "imageops/psnr_diff.h"
#include "support/temp_dir.h"
#include "watermark/robust_mark.h"

namespace lorvessan {
namespace {

TEST(RobustPictureCheck, TheMarkedPhotoAndItsDifferenceAreWrittenForAPerson) {
  const std::filesystem::path out_dir =
      std::filesystem::path(testing::BinDir()) / ".." / "pictures" / "robust";
  std::filesystem::create_directories(out_dir);
  Image original;
  ASSERT_TRUE(original.Load(testing::DataFile("robust/astronaut.jpg"))) << original.GetLastError();
  Image marked = original;
  const RobustEmbedResult r = EmbedRobustMark(marked, "a person looks", 0x0123456789abcdefULL);
  ASSERT_TRUE(r.ok) << r.message;
  const std::optional<double> psnr = PsnrOfImages(marked, original);
  ASSERT_TRUE(psnr.has_value());
  EXPECT_NEAR(*psnr, kRobustDefaultPsnr, 0.1);

  auto keep = [&out_dir](const Image& image, const std::string& name) {
    Image copy = image;
    EXPECT_TRUE(copy.Save((out_dir / (name + ".png")).string(), kFormatPng)) << copy.GetLastError();
    Image twice = image;
    ASSERT_TRUE(Resample2(twice, image.GetWidth() * 2, image.GetHeight() * 2));
    EXPECT_TRUE(twice.Save((out_dir / (name + "_x2.png")).string(), kFormatPng));
  };
  keep(original, "original");
  keep(marked, "marked");
  keep(PsnrDifference(marked, original), "difference");
  for (const char* name : {"original.png", "marked_x2.png", "difference.png"})
    EXPECT_TRUE(std::filesystem::exists(out_dir / name)) << name;
}

}  // namespace
}  // namespace lorvessan
