// The visible-mark, attack and PSNR subcommands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <sstream>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "image/ops.h"
#include "image/random.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::GreyImage;
using testing::TempDir;

// Returns the path so that a call can stand directly among the arguments of a command. EXPECT is
// used because gtest's ASSERT macros do not compile in a function that returns a value.
std::string Put(const TempDir& dir, const Image& image, const std::string& name) {
  std::string path = dir.File(name);
  EXPECT_TRUE(image.Save(path, kFormatBmp));
  return path;
}

// A failed load is recorded with its path and the image is returned regardless, so later checks on
// it may fail as well.
Image Read(const std::string& path) {
  Image image;
  EXPECT_TRUE(image.Load(path)) << path;
  return image;
}

TEST(OpsCli, PsnrPrintsDecibelsAndJson) {
  TempDir dir;
  // The images differ by 1 in each pixel, so the mean squared error is 1 and the PSNR is 20
  // log10(255), about 48.13 dB.
  const std::string a = Put(dir, GreyImage(4, 3, 100), "a.bmp");
  const std::string b = Put(dir, GreyImage(4, 3, 101), "b.bmp");
  CliRun r = RunCli({"psnr", a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "48.1308036086791 dB\n");
  r = RunCli({"psnr", a, b, "--json"});
  EXPECT_NEAR(nlohmann::json::parse(r.out)["psnr"].get<double>(), 48.1308036086791, 1e-12);
  // Identical images have an error of 0 and an infinite PSNR. JSON has no number for that, so the
  // field is null.
  r = RunCli({"psnr", a, a, "--json"});
  EXPECT_TRUE(nlohmann::json::parse(r.out)["psnr"].is_null());
  r = RunCli({"psnr", a, Put(dir, GreyImage(5, 3, 0), "wide.bmp")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_NE(r.err.find("The two images have different number of pixels"), std::string::npos);
}

TEST(OpsCli, TextStampsOrRefusesWithTheMessage) {
  TempDir dir;
  const std::string in = Put(dir, GreyImage(120, 40, 0), "in.bmp");
  CliRun r = RunCli({"text", "--text", "Ann \xC2\xA9", "--color", "0,255,0", "--position", "corner",
                     in, dir.File("out.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  Image out = Read(dir.File("out.png"));
  // The output format follows the .png extension although the input is a BMP, unlike patchwork
  // embed, which keeps the input's format.
  EXPECT_EQ(out.GetType(), kFormatPng);
  // Counts pixels of exactly the requested colour; smoothed glyph edges are left out. The bound of
  // 30 is loose because the glyph shapes depend on the installed font.
  int green = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) green += out.GetPixelColor(x, y, false) == MakeRgb(0, 255, 0);
  EXPECT_GT(green, 30);

  r = RunCli({"text", "--text", "far too long for this picture", in, dir.File("no.bmp")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  // The whole of stderr is compared, so any extra output would fail here.
  EXPECT_EQ(r.err, "lorvessan-cli: Text doesn't fit on image\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("no.bmp")));
  EXPECT_EQ(RunCli({"text", "--text", "a", "--position", "middle", in, dir.File("x.bmp")}).status,
            cli::kExitUsage);
}

TEST(OpsCli, BlendScreenAndSaturatingOps) {
  TempDir dir;
  const std::string in = Put(dir, GreyImage(10, 10, 200), "in.bmp");
  const std::string logo = Put(dir, GreyImage(4, 4, 100), "logo.bmp");
  struct Case {
    std::vector<std::string> options;
    uint8_t inside;
  };
  // The base is 200 and the logo 100. Alpha weights the base: 256 keeps 200, and 128 gives 149,
  // one below the exact mean of 150. Without options the logo replaces the base. Adding gives 300,
  // held at 255, and subtracting takes the logo from the base, 200 - 100.
  const Case cases[] = {{{"--alpha", "128"}, 149},
                        {{}, 100},
                        {{"--alpha", "256"}, 200},
                        {{"--op", "add"}, 255},
                        {{"--op", "sub"}, 100}};
  for (const Case& c : cases) {
    // The logo is 4 x 4 and sits in the lower left corner. Row 0 is the bottom row, so (1, 1) lies
    // under it and (8, 8) keeps the base value.
    std::vector<std::string> args{"blend", "--position", "downleft"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in, logo, dir.File("out.bmp")});
    CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Image out = Read(dir.File("out.bmp"));
    EXPECT_EQ(out.GetPixelColor(1, 1, false).rgbRed, c.inside) << c.options.size();
    EXPECT_EQ(out.GetPixelColor(8, 8, false).rgbRed, 200);
  }
  EXPECT_EQ(RunCli({"blend", in, dir.File("missing.bmp"), dir.File("o.bmp")}).status,
            cli::kExitFailed);
}

TEST(OpsCli, AttacksAndConversions) {
  TempDir dir;
  const std::string in = Put(dir, GreyImage(300, 150, 64), "in.bmp");
  struct Case {
    std::vector<std::string> args;
    uint32_t width, height, bpp;
    // Expected red value at the sampled point, which lies at three quarters of the width and one
    // quarter of the height, not in the middle.
    uint8_t centre;
  };
  // The input is 64 throughout. Its negative is 255 - 64 = 191. Gamma 2 gives 255 x sqrt(64 /
  // 255), about 127.75, cut to 127. The quarter turn swaps width and height, and grayscale is the
  // one case that leaves 8 bits per pixel.
  const Case cases[] = {
      {{"negative"}, 300, 150, 24, 191},
      {{"thumbnail"}, 150, 150, 24, 64},
      {{"truecolor"}, 300, 150, 24, 64},
      {{"grayscale"}, 300, 150, 8, 64},
      {{"gamma", "--value", "2"}, 300, 150, 24, 127},
      {{"rotate", "--angle", "90"}, 150, 300, 24, 64},
      {{"noise", "--level", "1"}, 300, 150, 24, 64},
      {{"rgb-view"}, 300, 150, 24, 64},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {in, dir.File("out.bmp")});
    CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    Image out = Read(dir.File("out.bmp"));
    EXPECT_EQ(out.GetWidth(), c.width) << c.args[0];
    EXPECT_EQ(out.GetHeight(), c.height) << c.args[0];
    EXPECT_EQ(out.GetBpp(), c.bpp) << c.args[0];
    // Taken from the expected output size: 300 x 150 gives (225, 37), and the rotated 150 x 300
    // gives (112, 75).
    const int32_t cx = int32_t(c.width) * 3 / 4, cy = int32_t(c.height) / 4;
    EXPECT_EQ(out.GetPixelColor(cx, cy, false).rgbRed, c.centre) << c.args[0];
  }
  // A level of 256 and an unknown output extension both count as bad usage, not as failed work.
  EXPECT_EQ(RunCli({"noise", "--level", "256", in, dir.File("o.bmp")}).status, cli::kExitUsage);
  EXPECT_EQ(RunCli({"negative", in, dir.File("o.unknown")}).status, cli::kExitUsage);
}

TEST(OpsCli, NoiseSeedRepeats) {
  TempDir dir;
  const std::string in = Put(dir, GreyImage(20, 20, 128), "in.bmp");
  ASSERT_EQ(RunCli({"noise", "--level", "90", "--seed", "5", in, dir.File("a.bmp")}).status, 0);
  ASSERT_EQ(RunCli({"noise", "--level", "90", "--seed", "5", in, dir.File("b.bmp")}).status, 0);
  Image a = Read(dir.File("a.bmp")), b = Read(dir.File("b.bmp"));
  // The PSNR is infinite just when the two buffers are equal, so this is a test for identical
  // pixels.
  EXPECT_TRUE(std::isinf(PsnrOfBuffers(a.GetBits(), b.GetBits(), a.GetBufferSize())));
  Image expected = GreyImage(20, 20, 128);
  // Repeats in this process what the command did: seed the shared generator, then add the noise.
  // Nothing may draw from the generator between these two lines, or the sequence shifts and the
  // bytes no longer match.
  SharedRandom().Srand(5);
  Noise(expected, 90);
  EXPECT_EQ(0, std::memcmp(expected.GetBits(), a.GetBits(), a.GetBufferSize()));
}

}  // namespace
}  // namespace lorvessan
