// convert into the library formats: the 8-bit reduction of GIF and PNG, and --quality.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::TempDir;


Image Loaded(const std::string& path) {
  Image img;
  EXPECT_TRUE(img.Load(path)) << path << ": " << img.GetLastError();
  return img;
}

TEST(ConvertFormats, GifAndPngOfTrueColourAreReducedTo8Bits) {
  TempDir dir;
  const std::string rose = DataFile("imageops/rose.bmp");  // a 24-bit photo
  struct Case {
    const char* out;
    std::vector<std::string> extra;
    int format;
    uint32_t bpp;
  };
  const Case cases[] = {
      {"rose.gif", {}, kFormatGif, 8},
      {"rose.png", {}, kFormatPng, 8},
      {"rose_named", {"--format", "png"}, kFormatPng, 8},
      {"rose.tif", {}, kFormatTif, 24},  // other formats keep the depth
      {"rose.jp2", {"--quality", "100"}, kFormatJp2, 24},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", rose, dir.File(c.out)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Result r = RunCli(args);
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    Image img = Loaded(dir.File(c.out));
    EXPECT_EQ(img.GetType(), c.format) << c.out;
    EXPECT_EQ(img.GetBpp(), c.bpp) << c.out;
  }
  // Lossless JPEG-2000 gives the photo back exactly.
  Image source = Loaded(rose), jp2 = Loaded(dir.File("rose.jp2"));
  EXPECT_EQ(std::vector<uint8_t>(jp2.GetBits(), jp2.GetBits() + jp2.GetBufferSize()),
            std::vector<uint8_t>(source.GetBits(), source.GetBits() + source.GetBufferSize()));
}

TEST(ConvertFormats, QualityReachesJpeg) {
  TempDir dir;
  const std::string rose = DataFile("imageops/rose.bmp");
  ASSERT_EQ(RunCli({"convert", rose, dir.File("low.jpg"), "--quality", "5"}).status, 0);
  ASSERT_EQ(RunCli({"convert", rose, dir.File("high.jpg"), "--quality", "95"}).status, 0);
  ASSERT_EQ(RunCli({"convert", rose, dir.File("default.jpg")}).status, 0);
  auto size = [&](const char* name) { return testing::ReadFileBytes(dir.File(name)).size(); };
  EXPECT_LT(size("low.jpg"), size("default.jpg"));
  EXPECT_LT(size("default.jpg"), size("high.jpg"));
}

TEST(ConvertFormats, ABrokenInputFailsWithTheDecoderError) {
  TempDir dir;
  std::string bytes = testing::ReadFileBytes(DataFile("png/im_rgb.png"));
  testing::WriteFileBytes(dir.File("cut.png"), bytes.substr(0, bytes.size() / 2));
  Result r = RunCli({"convert", dir.File("cut.png"), dir.File("out.gif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("PNG: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lorvessan
