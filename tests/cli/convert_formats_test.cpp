// convert into the library formats: the 8-bit reduction of GIF and of --colors, and --quality.
#include <gtest/gtest.h>

#include <set>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::TempDir;

// A function that returns a value can't use ASSERT_TRUE, which returns void on failure. A failed
// load is therefore only recorded, with the decoder's message, and the caller still gets the image
// and goes on.
Image Loaded(const std::string& path) {
  Image img;
  EXPECT_TRUE(img.Load(path)) << path << ": " << img.GetLastError();
  return img;
}

TEST(ConvertFormats, GifIsReducedTo8BitsAndPngOnlyWhenAsked) {
  TempDir dir;
  const std::string rose = DataFile("imageops/rose.bmp");  // a 24-bit photo
  struct Case {
    const char* out;
    std::vector<std::string> extra;
    int format;
    uint32_t bpp;
  };
  // The files written for these cases stay in dir, and the checks after the loop read three of
  // them again. rose_named has no extension, so only --format can tell the encoder which format to
  // write.
  const Case cases[] = {
      {"rose.gif", {}, kFormatGif, 8},
      {"rose.png", {}, kFormatPng, 24},  // lossless: every pixel kept
      {"rose_named", {"--format", "png", "--colors", "256"}, kFormatPng, 8},
      {"rose16.png", {"--colors", "16"}, kFormatPng, 8},
      {"rose.tif", {}, kFormatTif, 24},  // other formats keep the depth
      {"rose.jp2", {"--quality", "100"}, kFormatJp2, 24},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", rose, dir.File(c.out)};
    // The extra options follow the positional arguments, so each case also shows that options are
    // accepted after IN and OUT.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    Image img = Loaded(dir.File(c.out));
    EXPECT_EQ(img.GetType(), c.format) << c.out;
    EXPECT_EQ(img.GetBpp(), c.bpp) << c.out;
  }
  // Lossless JPEG-2000 and PNG give the photo back exactly.
  Image source = Loaded(rose);
  // Copying the buffers into vectors makes the comparison cover length as well as content, and
  // gives each temporary image's bytes a life of their own.
  auto bits = [](const Image& img) {
    return std::vector<uint8_t>(img.GetBits(), img.GetBits() + img.GetBufferSize());
  };
  // This holds because the table's rose.jp2 case asked for quality 100; a lower number there could
  // make this comparison fail.
  EXPECT_EQ(bits(Loaded(dir.File("rose.jp2"))), bits(source));
  EXPECT_EQ(bits(Loaded(dir.File("rose.png"))), bits(source));
  Image sixteen = Loaded(dir.File("rose16.png"));
  std::set<uint8_t> used;
  // Counts the indices that pixels really use, not the size of the palette, which may be larger.
  for (uint32_t y = 0; y < sixteen.GetHeight(); ++y)
    for (uint32_t x = 0; x < sixteen.GetWidth(); ++x)
      used.insert(sixteen.GetPixelIndex(int32_t(x), int32_t(y)));
  // An upper bound and not an equality, since a reduction to 16 colours may leave some of them
  // unused.
  EXPECT_LE(used.size(), 16u);
}

TEST(ConvertFormats, PngKeepsAlphaAndHelpSaysGifReduces) {
  TempDir dir;
  Image img;
  ASSERT_TRUE(img.Create(40, 30, 24));
  img.AlphaCreate();
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      // The factors keep the colours within a byte: 39 * 6 is 234 and 29 * 8 is 232.
      img.SetPixelColor(int32_t(x), int32_t(y), MakeRgb(uint8_t(x * 6), uint8_t(y * 8), 77));
      // Alpha varies with both axes and wraps past 255: x = 39, y = 22 gives 256, stored as 0.
      img.AlphaSet(int32_t(x), int32_t(y), uint8_t(x * 6 + y));
    }
  ASSERT_TRUE(img.Save(dir.File("in.tga"), kFormatTga));
  ASSERT_EQ(RunCli({"convert", dir.File("in.tga"), dir.File("out.png")}).status, 0);
  Image back = Loaded(dir.File("out.png"));
  ASSERT_EQ(back.GetBpp(), 24u);
  ASSERT_TRUE(back.AlphaIsValid());
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 40; ++x)
      ASSERT_EQ(back.GetPixelColor(int32_t(x), int32_t(y)),
                img.GetPixelColor(int32_t(x), int32_t(y)));
  CliRun help = RunCli({"convert", "--help"});
  EXPECT_NE(help.out.find("GIF holds at most 256 colours"), std::string::npos) << help.out;
}

TEST(ConvertFormats, QualityReachesJpeg) {
  TempDir dir;
  const std::string rose = DataFile("imageops/rose.bmp");
  ASSERT_EQ(RunCli({"convert", rose, dir.File("low.jpg"), "--quality", "5"}).status, 0);
  ASSERT_EQ(RunCli({"convert", rose, dir.File("high.jpg"), "--quality", "95"}).status, 0);
  ASSERT_EQ(RunCli({"convert", rose, dir.File("default.jpg")}).status, 0);
  auto size = [&](const char* name) { return testing::ReadFileBytes(dir.File(name)).size(); };
  // The default has to fall strictly between the two, so an ignored --quality, which would give
  // three equal sizes, fails here.
  EXPECT_LT(size("low.jpg"), size("default.jpg"));
  EXPECT_LT(size("default.jpg"), size("high.jpg"));
}

TEST(ConvertFormats, ABrokenInputFailsWithTheDecoderError) {
  TempDir dir;
  std::string bytes = testing::ReadFileBytes(DataFile("png/im_rgb.png"));
  // Half of the file keeps its start, so it is still recognised as PNG and fails later, while
  // being decoded.
  testing::WriteFileBytes(dir.File("cut.png"), bytes.substr(0, bytes.size() / 2));
  CliRun r = RunCli({"convert", dir.File("cut.png"), dir.File("out.gif")});
  EXPECT_EQ(r.status, 1);
  // The output is a GIF, so the PNG prefix shows that the message comes from reading the input.
  EXPECT_NE(r.err.find("PNG: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lorvessan
