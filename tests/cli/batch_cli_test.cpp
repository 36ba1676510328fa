/*
 * Runs the batch command on small generated PNG files and checks its exit status, its printed text
 * and the files it leaves. The tests fill temporary directories with pictures through MakeTargets
 * and with key and payload files, hand RunCli an argument list and look at the returned status,
 * out and err. The inputs have to be on disk before RunCli is called. Marked files are looked for
 * at the target's path plus .bmp, except for the text type, which is compared at the target's own
 * path. Some tests also run the lsb command on the same fixtures, to hold both commands to one
 * handling of keys.
 */
#include <gtest/gtest.h>

#include <filesystem>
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

// Picture i is side + i wide and side high, so a count of 2 with side 64 gives 64x64 and 65x64.
// The content depends on i and side alone, so two calls with the same numbers fill two directories
// with equal pictures. Paths come back in the order of i.
std::vector<std::string> MakeTargets(const TempDir& dir, int count, uint32_t side) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    // The extra columns of the wider images stay black.
    Image img =
        testing::PatternedImage(side + uint32_t(i), side, [side, i](uint32_t x, uint32_t y) {
          if (x >= side) return MakeRgb(0, 0, 0);
          // The three values stay within 3 to 252, 9 to 248 and 5 to 204, clear of both ends of a
          // byte. The i shifts the second one, so the pictures differ in content as well as in
          // width.
          return MakeRgb(uint8_t(3 + x % 250), uint8_t(9 + (x + y + uint32_t(i)) % 240),
                         uint8_t(5 + y % 200));
        });
    paths.push_back(dir.File("img" + std::to_string(i) + ".png"));
    img.Save(paths.back(), kFormatPng);
  }
  return paths;
}

TEST(BatchCli, PrintsOneRowPerTargetAndTheClosingMessage) {
  TempDir dir;
  std::vector<std::string> targets = MakeTargets(dir, 2, 64);
  // The file is nine bytes long, yet the run passes the rule that an XOR key has exactly 8
  // characters: the line end is not part of the key.
  testing::WriteFileBytes(dir.File("key"), "abcdefgh\n");
  testing::WriteFileBytes(dir.File("payload"), "hidden");
  std::vector<std::string> args = {
      "batch",      "--type",        "key1",   "--payload", dir.File("payload"), "--cipher", "xor",
      "--key-file", dir.File("key"), "--jobs", "2"};
  args.insert(args.end(), targets.begin(), targets.end());
  CliRun r = RunCli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the rows must come in the order of the arguments although two
  // jobs run, and the closing message must be printed once, after the last row.
  EXPECT_EQ(r.out, targets[0] + "\tInvisible-LSB based\tSuccess\n" + targets[1] +
                       "\tInvisible-LSB based\tSuccess\nWatermark inserted via Key 1\n");
  EXPECT_TRUE(std::filesystem::exists(targets[1] + ".bmp"));
  // The key must not turn up among the diagnostics. Standard output needs no such check, being
  // compared in full above.
  EXPECT_EQ(r.err.find("abcdefgh"), std::string::npos);
}

// A save that fails is told as the target's path, a separator, then the reason.
TEST(BatchCli, AFailedSaveNamesThePathApartFromTheReason) {
  TempDir dir;
  std::vector<std::string> targets = MakeTargets(dir, 1, 64);
  // A directory in the way stops the write even for root, whom permission bits would not stop.
  std::filesystem::create_directory(targets[0] + ".bmp");  // the output name is a folder
  testing::WriteFileBytes(dir.File("key"), "abcdefgh\n");
  testing::WriteFileBytes(dir.File("payload"), "hidden");
  CliRun r = RunCli({"batch", "--type", "key1", "--payload", dir.File("payload"), "--cipher", "xor",
                     "--key-file", dir.File("key"), targets[0]});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(targets[0] + ": Cannot write '" + targets[0] + ".bmp'"), std::string::npos)
      << r.err;
}

TEST(BatchCli, JobsDoNotChangeTheFiles) {
  TempDir keys;
  testing::WriteFileBytes(keys.File("key"), "abcdefgh\n");
  testing::WriteFileBytes(keys.File("payload"), "hidden in every file");
  for (const char* type : {"text", "patchwork", "key1"}) {
    // Each type gets a new pair of directories, so nothing written for an earlier type is there
    // when the next one runs.
    TempDir one, eight;
    std::vector<std::string> a = MakeTargets(one, 10, 160), b = MakeTargets(eight, 10, 160);
    // All three types get the same options, so a type must accept those it has no use for: the
    // text needs --text, the patchwork --seed.
    std::vector<std::string> common = {"batch",  "--type", type,         "--text",  "Mark",
                                       "--seed", "9",      "--position", "downleft"};
    if (std::string(type) == "key1")
      common.insert(common.end(), {"--payload", keys.File("payload"), "--cipher", "xor",
                                   "--key-file", keys.File("key")});
    std::vector<std::string> args_a = common, args_b = common;
    args_a.insert(args_a.end(), {"--jobs", "1"});
    args_b.insert(args_b.end(), {"--jobs", "8"});
    args_a.insert(args_a.end(), a.begin(), a.end());
    args_b.insert(args_b.end(), b.begin(), b.end());
    CliRun ra = RunCli(args_a), rb = RunCli(args_b);
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    const std::string suffix = std::string(type) == "text" ? "" : ".bmp";
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary files; the type
    // and index are enough to find the pair.
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_TRUE(ReadFileBytes(a[i] + suffix) == ReadFileBytes(b[i] + suffix)) << type << " " << i;
  }
}

// Keys are typed into the same lower-casing key fields as on the desktop, so a key file in
// capitals marks what the desktop (and `lsb read`) reads with the key in lower case.
TEST(BatchCli, KeysAreLowerCasedLikeTheDesktopKeyFields) {
  TempDir dir;
  std::vector<std::string> targets = MakeTargets(dir, 1, 64);
  testing::WriteFileBytes(dir.File("upper"), "ABCDEFGH\n");
  testing::WriteFileBytes(dir.File("lower"), "abcdefgh\n");
  testing::WriteFileBytes(dir.File("payload"), "capitals");
  ASSERT_EQ(RunCli({"batch", "--type", "key1", "--payload", dir.File("payload"), "--cipher",
                    "blowfish", "--key-file", dir.File("upper"), targets[0]})
                .status,
            0);
  CliRun r = RunCli({"lsb", "read", "--slot", "1", "--cipher", "blowfish", "--key-file",
                     dir.File("lower"), targets[0] + ".bmp", dir.File("out.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The file read back may be longer than the payload, so only its first 8 bytes, the length of
  // "capitals", are compared.
  EXPECT_EQ(ReadFileBytes(dir.File("out.dat")).substr(0, 8), "capitals");
}

// Status 1 means that the command line was understood but the work failed; status 2 means that the
// arguments themselves were wrong, by a missing option or an unknown type.
TEST(BatchCli, ExitStatuses) {
  TempDir dir;
  std::vector<std::string> targets = MakeTargets(dir, 1, 8);  // too small for a 16-byte payload
  testing::WriteFileBytes(dir.File("key"), "abcdefgh");
  testing::WriteFileBytes(dir.File("payload"), "sixteen bytes!!!");
  CliRun doesnt_fit = RunCli({"batch", "--type", "key2", "--payload", dir.File("payload"),
                              "--cipher", "xor", "--key-file", dir.File("key"), targets[0]});
  EXPECT_EQ(doesnt_fit.status, 1);
  // The reason stands in the target's row on standard output, not among the errors.
  EXPECT_NE(doesnt_fit.out.find("Failed (Doesn't fit)"), std::string::npos);
  EXPECT_EQ(RunCli({"batch", "--type", "text", targets[0]}).status, 2);       // no --text
  EXPECT_EQ(RunCli({"batch", "--type", "patchwork", targets[0]}).status, 2);  // no --seed
  EXPECT_EQ(RunCli({"batch", "--type", "stamp", targets[0]}).status, 2);
  // The payload file doubles as the key file: its 16 characters are too many for XOR.
  CliRun short_key = RunCli({"batch", "--type", "key1", "--payload", dir.File("payload"),
                             "--cipher", "xor", "--key-file", dir.File("payload"), targets[0]});
  EXPECT_EQ(short_key.status, 1);  // XOR wants exactly 8 characters: told, then cancelled
  EXPECT_NE(short_key.err.find("Key must be 8 characters"), std::string::npos);
}

// A key file that cannot be read fails the operation: exit status 1 in batch as in lsb. A key
// file that never ends (a device) or whose first line is too long is refused, not read whole.
TEST(BatchCli, KeyFileFaultsExitAsInLsb) {
  TempDir dir;
  std::vector<std::string> targets = MakeTargets(dir, 1, 64);
  testing::WriteFileBytes(dir.File("payload"), "sixteen bytes!!!");
  // The line end comes only after 5000 characters, past the limit of 4096.
  testing::WriteFileBytes(dir.File("long"), std::string(5000, 'k') + "\n");
  struct Case {
    std::string key_file;
    const char* reason;
  } cases[] = {
      {dir.File("missing"), "No such file"},
      {dir.path().string(), "Is a directory"},
      {"/dev/zero", "not a regular file"},
      {dir.File("long"), "first line is longer than 4096 bytes"},
  };
  // Both commands get the same bad key file and must agree on the status and the reason. The first
  // two reasons are pieces of the system's own error texts, so the match is on a part of the
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_file);
    CliRun batch = RunCli({"batch", "--type", "key1", "--payload", dir.File("payload"), "--cipher",
                           "xor", "--key-file", c.key_file, targets[0]});
    CliRun lsb = RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", c.key_file,
                         targets[0], dir.File("payload"), dir.File("out.bmp")});
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(lsb.status, 1);
    EXPECT_NE(batch.err.find(c.reason), std::string::npos) << batch.err;
    EXPECT_NE(lsb.err.find(c.reason), std::string::npos) << lsb.err;
  }
}

}  // namespace
}  // namespace lorvessan
