// patchwork and dct on the command line: files in, files and sums out, refusals on stderr.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <sstream>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Pseudo-random bytes in 30..225 of a w x h image of bpp bits.
std::string SaveNoise(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h,
                      uint32_t bpp) {
  // 196 values starting at 30 end at 225, which leaves 30 levels free at each end of the byte
  // range for a mark to raise or lower a pixel. The same 17 goes into each call, so the images
  // differ by the size and depth asked for.
  const Image image = testing::NoiseImage(w, h, bpp, 17, 30, 196);
  std::string path = dir.File(name);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  // After a failed save the path is still returned and the command run on it will fail too.
  EXPECT_TRUE(image.Save(path, kFormatBmp));
  return path;
}

TEST(PatchworkCli, EmbedThenReadFindsTheRise) {
  TempDir dir;
  std::string in = SaveNoise(dir, "in.bmp", 160, 120, 24);
  std::string out = dir.File("marked.png");  // the name does not change the format
  CliRun e = RunCli({"patchwork", "embed", "--seed", "4711", in, out});
  ASSERT_EQ(e.status, 0) << e.err;
  // "BM" opens a BMP file, so the output kept the input's format under its .png name.
  EXPECT_EQ(ReadFileBytes(out).substr(0, 2), "BM");

  // The marked image comes first and the original second; the rise is the first sum minus the
  // second.
  CliRun r = RunCli({"patchwork", "read", "--seed", "4711", out, in, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  // The difference is pinned and not the two sums, so the test does not depend on the noise values
  // themselves.
  EXPECT_EQ(j["current_sum"].get<int>() - j["original_sum"].get<int>(), 40000);
  EXPECT_EQ(j["verdict"], "This image is watermarked. Thanks for not copying");

  // A wrong seed is not an error: the command still exits with 0 and the verdict alone says that
  // no mark was found.
  CliRun plain = RunCli({"patchwork", "read", "--seed", "4712", out, in});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("verdict: No Statistical Watermark detected\n"), std::string::npos);
}

TEST(PatchworkCli, RefusalsExitWithOne) {
  TempDir dir;
  std::string in = SaveNoise(dir, "in.bmp", 160, 120, 24);
  // One row more than in.bmp: 160 x 121 is 19360 pixels against 19200.
  std::string other = SaveNoise(dir, "other.bmp", 160, 121, 24);
  CliRun size = RunCli({"patchwork", "read", "--seed", "1", in, other});
  EXPECT_EQ(size.status, 1);
  // The refusal spans two lines and the second carries the program's prefix again, so the search
  // text has to include the line break and that prefix.
  EXPECT_NE(size.err.find(
                "Not the original image.\nlorvessan-cli: Original has different number of pixels."),
            std::string::npos);
  CliRun missing = RunCli({"patchwork", "read", "--seed", "1", in, dir.File("none.bmp")});
  EXPECT_EQ(missing.status, 1);
  // Nothing is drawn between Create and Save. The embed below must refuse this picture and leave
  // no output file behind.
  Image black;
  black.Create(100, 100, 24);
  ASSERT_TRUE(black.Save(dir.File("black.bmp"), kFormatBmp));
  CliRun dark =
      RunCli({"patchwork", "embed", "--seed", "1", dir.File("black.bmp"), dir.File("o.bmp")});
  EXPECT_EQ(dark.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.bmp")));
  // Bad usage exits with 2, which keeps it apart from the 1 of a command that was well formed but
  // could not do its work.
  EXPECT_EQ(RunCli({"patchwork", "embed", in, dir.File("o.bmp")}).status, 2);  // no --seed
}

TEST(DctCli, EmbedThenReadWithAScrambleKey) {
  TempDir dir;
  // 8 bits per pixel, because dct embed refuses a colour image, as RefusalsExitWithOne below
  // checks.
  std::string in = SaveNoise(dir, "grey.bmp", 96, 80, 8);
  // 17 bytes against a key of 8: two whole blocks make the 16 scrambled bytes, and the final "6"
  // is left over as the plain tail.
  WriteFileBytes(dir.File("msg.txt"), "Owner: Velm, 2026");
  WriteFileBytes(dir.File("key.txt"), "12345678\n");
  CliRun e = RunCli({"dct", "embed", "--threshold", "40", "--message-file", dir.File("msg.txt"),
                     "--scramble-key-file", dir.File("key.txt"), in, dir.File("marked.bmp")});
  ASSERT_EQ(e.status, 0) << e.err;

  // The threshold and the key match those used for embedding. The key option stands after the file
  // names here, so this also covers options that follow positional arguments.
  CliRun r = RunCli({"dct", "read", "--threshold", "40", dir.File("marked.bmp"), in,
                     dir.File("text.out"), "--scramble-key-file", dir.File("key.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = ReadFileBytes(dir.File("text.out"));
  // The size comes from the image and not from the message: 0.2 x 96 x 80 is 1536 bits, or 192
  // bytes. The 17 bytes of the message are just the start of what is written.
  EXPECT_EQ(text.size(), size_t(0.2 * 96 * 80) / 8);
  EXPECT_EQ(r.out, std::to_string(text.size()) + "\n");
  // The first 16 bytes were scrambled and are restored; the plain tail was scrambled on reading.
  EXPECT_EQ(text.substr(0, 16), "Owner: Velm, 202");

  // Reading without the key still succeeds, since the command reports no mismatch; the difference
  // shows in the recovered bytes. The 8 bytes compared below are the first scrambled block.
  CliRun unscrambled =
      RunCli({"dct", "read", "--threshold", "40", dir.File("marked.bmp"), in, dir.File("raw.out")});
  ASSERT_EQ(unscrambled.status, 0);
  EXPECT_NE(ReadFileBytes(dir.File("raw.out")).substr(0, 8), "Owner: V");
}

// What lsb read and dct read recover is a secret: its file is the owner's alone under the usual
// umask, whether it is new or replaces a file others could read.
TEST(RecoveredSecrets, AreWrittenForTheOwnerOnly) {
  TempDir dir;
  // Set here so that the result does not hang on the caller's umask: under 077 a plain new file
  // would come out as 0600 anyway and the test would prove nothing. The mask belongs to the whole
  // process, so the old one is put back at the end.
  const mode_t old_mask = ::umask(022);
  std::string grey = SaveNoise(dir, "grey.bmp", 96, 80, 8);
  std::string colour = SaveNoise(dir, "rgb.bmp", 64, 64, 24);
  WriteFileBytes(dir.File("msg.txt"), "Owner");
  WriteFileBytes(dir.File("payload"), "hidden words");
  WriteFileBytes(dir.File("key.txt"), "12345678\n");
  ASSERT_EQ(RunCli({"dct", "embed", "--threshold", "40", "--message-file", dir.File("msg.txt"),
                    grey, dir.File("dct.bmp")})
                .status,
            0);
  ASSERT_EQ(RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file",
                    dir.File("key.txt"), colour, dir.File("payload"), dir.File("lsb.bmp")})
                .status,
            0);
  // The output path is missing from args on purpose; the loop appends it as the last argument.
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool replaces;
  } cases[] = {
      {"lsb read, new",
       {"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("key.txt"),
        dir.File("lsb.bmp")},
       false},
      {"lsb read, over a file",
       {"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("key.txt"),
        dir.File("lsb.bmp")},
       true},
      {"dct read, new", {"dct", "read", "--threshold", "40", dir.File("dct.bmp"), grey}, false},
      {"dct read, over a file",
       {"dct", "read", "--threshold", "40", dir.File("dct.bmp"), grey},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.File("recovered");
    // Each case starts without the file, or a "new" case could find one left by the case before.
    // On the first pass there is nothing to remove and the result is ignored.
    std::remove(out.c_str());
    // Truncating an existing file keeps its mode, so a 0644 file shows whether the command really
    // tightens the permissions when it replaces one.
    if (c.replaces) {
      WriteFileBytes(out, "old");
      ::chmod(out.c_str(), 0644);
    }
    std::vector<std::string> args = c.args;
    args.push_back(out);
    CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the nine permission
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ::umask(old_mask);
}

TEST(DctCli, RefusalsExitWithOne) {
  TempDir dir;
  std::string colour = SaveNoise(dir, "rgb.bmp", 40, 40, 24);
  // At the 0.2 bits per pixel used in the read test above, 40 x 10 pixels give 80 bits, or 10
  // bytes. The 11 bytes of long.txt are one too many, while the 3 of short.txt fit but are fewer
  // than the 8 of the key.
  std::string grey = SaveNoise(dir, "grey.bmp", 40, 10, 8);
  WriteFileBytes(dir.File("long.txt"), std::string(11, 'x'));
  WriteFileBytes(dir.File("short.txt"), "abc");
  WriteFileBytes(dir.File("key.txt"), "12345678");
  // Each case pairs one command with the message it must give. The colour image is passed as both
  // marked and original in one read, so a difference in pixel count cannot be the cause there; the
  // last read compares 400 pixels with 1600.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"dct", "embed", "--threshold", "1", "--message-file", dir.File("short.txt"), colour,
        dir.File("o.bmp")},
       "Image must be Grayscale"},
      {{"dct", "embed", "--threshold", "1", "--message-file", dir.File("long.txt"), grey,
        dir.File("o.bmp")},
       "Text probably doesn't fit to image"},
      {{"dct", "embed", "--threshold", "1", "--message-file", dir.File("short.txt"),
        "--scramble-key-file", dir.File("key.txt"), grey, dir.File("o.bmp")},
       "Key can't be longer than the message!"},
      {{"dct", "read", "--threshold", "1", colour, colour, dir.File("o.txt")},
       "This image is not Grayscale"},
      {{"dct", "read", "--threshold", "1", grey, colour, dir.File("o.txt")},
       "Cannot read watermark.\nlorvessan-cli: The original image must have the same number of "
       "pixels"},
  };
  for (const auto& c : cases) {
    CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The cases share these two output names, so one check after the loop covers them together.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.txt")));
  // A negative threshold is refused as bad usage, with 2, although the files themselves are fine.
  EXPECT_EQ(RunCli({"dct", "embed", "--threshold", "-1", "--message-file", dir.File("short.txt"),
                    grey, dir.File("o.bmp")})
                .status,
            2);
}

}  // namespace
}  // namespace lorvessan
