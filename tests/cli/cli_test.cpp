/*
 * Drives the command line and checks its exit status, the text it prints and the files it writes.
 * Most tests go through RunCli, which calls the program's entry in-process with string streams;
 * one starts the built program through the shell instead. Tests that write files make their own
 * TempDir, so they share no state and can run in any order. The later tests take two routes to one
 * result, a command on the files as they lie and the same work through Image, and demand equal
 * output.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;
using testing::TempDir;

TEST(Cli, InfoJsonHasEveryKey) {
  CliRun r = RunCli({"info", DataFile("bmp/bmp8.bmp"), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["width"], 7);
  EXPECT_EQ(j["height"], 5);
  // Rows are padded to a multiple of four bytes: 7 pixels of 8 bits take 7 bytes, so the padded
  // row is 8.
  EXPECT_EQ(j["eff_width"], 8);
  EXPECT_EQ(j["bpp"], 8);
  // Header, padded rows and a palette of 256 entries of 4 bytes: 40 + 40 + 1024 = 1104.
  EXPECT_EQ(j["size"], 40 + 8 * 5 + 1024);
  EXPECT_EQ(j["color_type"], "Indexed");
  EXPECT_EQ(j["format"], "bmp");
  EXPECT_EQ(j["valid"], true);
}

TEST(Cli, InfoOfABrokenFileSaysInvalidAndFails) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("bad.bmp"), "BM but nothing else of a bitmap");
  CliRun r = RunCli({"info", dir.File("bad.bmp")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  // The report still goes to standard output when the file is invalid; the reason goes to the
  // error stream.
  EXPECT_NE(r.out.find("valid: false"), std::string::npos);
  EXPECT_NE(r.err.find("BMP: "), std::string::npos);
}

TEST(Cli, ConvertWritesExactlyTheNamedFile) {
  TempDir dir;
  std::string out = dir.File("copy.bmp");
  CliRun r = RunCli({"convert", DataFile("bmp/bmp24_topdown.bmp"), out});
  ASSERT_EQ(r.status, 0) << r.err;
  Image a, b;
  ASSERT_TRUE(a.Load(DataFile("bmp/bmp24_topdown.bmp")));
  ASSERT_TRUE(b.Load(out));
  // Stops the test on unequal sizes, since memcmp would otherwise read past the end of the smaller
  // buffer.
  ASSERT_EQ(a.GetBufferSize(), b.GetBufferSize());
  EXPECT_EQ(0, memcmp(a.GetBits(0), b.GetBits(0), a.GetBufferSize()));
  // --format wins over the extension, and no extension is added.
  r = RunCli({"convert", DataFile("bmp/bmp8.bmp"), dir.File("noext"), "--format", "bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("noext")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("noext.bmp")));
}

// Status 2 means the command line itself cannot be used, including an output format that cannot be
// determined; 1 means a well-formed command whose work failed, such as a missing input or folder.
TEST(Cli, ExitStatuses) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--help"}, 0},
      {{"info", "--help"}, 0},
      {{}, 2},
      {{"no-such-command"}, 2},
      {{"info"}, 2},
      {{"convert", DataFile("bmp/bmp8.bmp"), dir.File("x.unknownext")}, 2},
      {{"convert", DataFile("bmp/bmp8.bmp"), dir.File("x"), "--format", "nope"}, 2},
      {{"convert", dir.File("missing.bmp"), dir.File("x.bmp")}, 1},
      {{"convert", DataFile("bmp/bmp8.bmp"), dir.File("no/such/folder.bmp")}, 1},
  };
  for (const Case& c : cases) {
    CliRun r = RunCli(c.args);
    // The case without arguments has no args[0] to read, hence the "(none)".
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]) << ": " << r.err;
  }
}

TEST(Cli, SubcommandHelpShowsItsOwnOptions) {
  CliRun r = RunCli({"convert", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--format"), std::string::npos);
}

TEST(Cli, TheProgramRunsAsAProcess) {
  TempDir dir;
  std::string cmd = testing::BinDir() + "/lorvessan-cli info " + DataFile("bmp/bmp1.bmp") +
                    " --json > " + dir.File("out.json");
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(dir.File("out.json")))["bpp"], 1);
  std::string bad = testing::BinDir() + "/lorvessan-cli info 2>/dev/null";
  // std::system returns a wait status, not the exit code, so WEXITSTATUS has to extract the 2.
  EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
}

}  // namespace
}  // namespace lorvessan

namespace lorvessan {
namespace {

// psnr reads plain bitmaps straight from the files; the figure must be the decoded one.
TEST(Cli, PsnrOfPlainBitmapsEqualsTheDecodedFigure) {
  TempDir dir;
  struct Pair {
    uint32_t w, h, bpp;
    bool top_down_copy;
  } pairs[] = {{33, 17, 24, false}, {30, 9, 8, false}, {16, 16, 24, true}};
  for (const Pair& p : pairs) {
    Image a;
    a.Create(p.w, p.h, p.bpp);
    // x counts bytes, not pixels: 33 pixels of 24 bits give 99 bytes a row. The cast wraps values
    // above 255.
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w * p.bpp / 8; ++x) a.GetBits(y)[x] = uint8_t(x * 7 + y * 3);
    Image b;
    b.Copy(a);
    // XOR with a nonzero value is sure to change the byte, so the pictures differ; with 17 rows, 9
    // bytes change.
    for (uint32_t y = 0; y < p.h; y += 2) b.GetBits(y)[1] ^= 0x15;
    a.Save(dir.File("a.bmp"), kFormatBmp);
    if (p.top_down_copy) {
      std::string same = ReadFileBytes(DataFile("bmp/bmp24_topdown.bmp"));
      testing::WriteFileBytes(dir.File("b.bmp"), same);  // a file that needs decoding
      b.Load(dir.File("b.bmp"));
    } else {
      b.Save(dir.File("b.bmp"), kFormatBmp);
    }
    CliRun plain = RunCli({"psnr", dir.File("a.bmp"), dir.File("b.bmp"), "--json"});
    Image da, db;
    da.Load(dir.File("a.bmp"));
    db.Load(dir.File("b.bmp"));
    db.Save(dir.File("b.png"), kFormatPng);
    CliRun decoded = RunCli({"psnr", dir.File("a.bmp"), dir.File("b.png"), "--json"});
    // The runs are compared with each other, not with a fixed figure or status 0, so a pair that
    // is refused must be refused on both routes.
    EXPECT_EQ(plain.status, decoded.status) << p.w;
    EXPECT_EQ(plain.out, decoded.out) << p.w;
  }
}

// convert copies the rows of a plain 24-bit bitmap file to file; the bytes must be those that
// decoding and saving write, for every fixture (most of them take the decoding path).
TEST(Cli, ConvertToBitmapWritesTheDecodedImagesBytes) {
  TempDir dir;
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(DataFile("bmp")))
    if (entry.path().extension() == ".bmp") inputs.push_back(entry.path().string());
  // Row padding that is not zero, and bytes after the last row.
  std::string odd = ReadFileBytes(DataFile("bmp/bmp24.bmp"));
  // Pixel data starts at 54 and a row is 24 bytes, of which 7 pixels fill 21. Offset 21 is thus
  // the first padding byte: 75 in the first row, 171 in the fifth.
  for (size_t row = 0; row < 5; ++row) odd[54 + row * 24 + 21] = char(0xAB);
  odd += "trailing bytes";
  testing::WriteFileBytes(dir.File("odd.bmp"), odd);
  inputs.push_back(dir.File("odd.bmp"));
  // Large enough to be mapped, so its rows are copied file to file.
  const Image large =
      testing::ByteImage(701, 600, 24, [](uint32_t i, uint32_t y) { return uint8_t(i * 3 + y); });
  // 701 pixels take 2103 bytes, padded to 2104, so 600 rows come to 1,262,400 bytes.
  ASSERT_TRUE(large.IsValid());
  ASSERT_TRUE(large.Save(dir.File("large.bmp"), kFormatBmp));
  inputs.push_back(dir.File("large.bmp"));
  for (const std::string& in : inputs) {
    Image image;
    std::vector<uint8_t> expected;
    if (!image.Load(in) || !image.Encode(expected, kFormatBmp)) continue;
    std::string out = dir.File("out.bmp");
    // Without the removal, output left by the previous input could stand in for a file that was
    // not written.
    std::filesystem::remove(out);
    CliRun r = RunCli({"convert", in, out});
    ASSERT_EQ(r.status, 0) << in << ": " << r.err;
    EXPECT_EQ(ReadFileBytes(out), std::string(expected.begin(), expected.end())) << in;
  }
  EXPECT_NE(ReadFileBytes(dir.File("out.bmp")).find(char(0xAB)), std::string::npos);
}

}  // namespace
}  // namespace lorvessan
