// lorvessan-cli lsb: embed, read and capacity, in-process and once as a real process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "crypto/xor_cipher.h"
#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::BinDir;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Writes a BMP whatever the name says and returns its path. The bytes follow a fixed formula that
// wraps at 256, so the same arguments give the same picture on each run.
std::string MakeImage(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h,
                      uint32_t bpp = 24) {
  const Image img =
      testing::ByteImage(w, h, bpp, [](uint32_t i, uint32_t y) { return uint8_t(i * 5 + y * 11); });
  EXPECT_TRUE(img.IsValid());
  std::string path = dir.File(name);
  EXPECT_TRUE(img.Save(path, kFormatBmp));
  return path;
}

class LsbCli : public ::testing::Test {
 protected:
  // Writes the content exactly as given: a caller that wants a line end after the key has to
  // include it. The returned path can go straight into the arguments.
  std::string KeyFile(const std::string& name, const std::string& content) {
    std::string path = dir_.File(name);
    WriteFileBytes(path, content);
    return path;
  }
  TempDir dir_;
};

TEST_F(LsbCli, EmbedThenReadRoundTripsInBothSlots) {
  const std::string image = MakeImage(dir_, "in.bmp", 100, 100);
  // 13 bytes is no multiple of the 8-byte block, so the cipher has to pad to 16; the 100 bytes of
  // b become 104.
  const std::string a = "thirteen byte";
  const std::string b = std::string(100, 'b');
  WriteFileBytes(dir_.File("a.txt"), a);
  WriteFileBytes(dir_.File("b.bin"), b);
  const std::string xor_key = KeyFile("k1", "abcdefgh\n");
  const std::string bf_key = KeyFile("k2", "a longer Blowfish key\r\nsecond line ignored\n");

  CliRun e1 = RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", xor_key,
                      image, dir_.File("a.txt"), dir_.File("one.bmp")});
  ASSERT_EQ(e1.status, 0) << e1.err;
  // The printed number is the size after padding, not the size of the file.
  EXPECT_EQ(e1.out, "16\n");
  // OUT is a bitmap whatever its name says.
  CliRun e2 = RunCli({"lsb", "embed", "--slot", "2", "--cipher", "blowfish", "--key-file", bf_key,
                      dir_.File("one.bmp"), dir_.File("b.bin"), dir_.File("two.png")});
  ASSERT_EQ(e2.status, 0) << e2.err;
  EXPECT_EQ(e2.out, "104\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("two.png")).substr(0, 2), "BM");

  CliRun r1 = RunCli({"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", xor_key,
                      dir_.File("two.png"), dir_.File("a.out")});
  ASSERT_EQ(r1.status, 0) << r1.err;
  // read gives back the whole capacity of the slot, 176 bytes, and not the 16 that were embedded.
  // The caller has to know the payload's length and cut the rest.
  EXPECT_EQ(r1.out, "176\n");
  const std::string got_a = ReadFileBytes(dir_.File("a.out"));
  ASSERT_EQ(got_a.size(), 176u);
  // XOR pads with bytes drawn from the key and the data, never zeros (which XOR makes the key).
  std::vector<uint8_t> padded(a.begin(), a.end());
  // resize first adds three zero bytes; FillXorPadding then fills in everything from a.size() on,
  // as embed does.
  padded.resize(16);
  FillXorPadding(padded, a.size(), "abcdefgh");
  EXPECT_EQ(got_a.substr(0, 16), std::string(padded.begin(), padded.end()));
  // Bytes 13 to 15 are the padding. Zeros there would mean that the stored data had shown three
  // bytes of the key.
  EXPECT_NE(got_a.substr(13, 3), std::string(3, '\0'));

  CliRun r2 = RunCli({"lsb", "read", "--slot", "2", "--cipher", "blowfish", "--key-file", bf_key,
                      dir_.File("two.png"), dir_.File("b.out")});
  ASSERT_EQ(r2.status, 0) << r2.err;
  // Blowfish pads with zeros instead: 100 bytes of payload, then four zeros up to the next
  // multiple of 8.
  EXPECT_EQ(ReadFileBytes(dir_.File("b.out")).substr(0, 104), b + std::string(4, '\0'));

  // Neither key may turn up in what the commands print to stderr.
  for (const CliRun* o : {&e1, &e2, &r1, &r2}) {
    EXPECT_EQ(o->err.find("abcdefgh"), std::string::npos);
    EXPECT_EQ(o->err.find("Blowfish key"), std::string::npos);
  }
}

// The same bitmap stored top-down, which has to be decoded instead of read in place.
std::string TopDownCopy(const std::string& bmp) {
  // BMP header fields are little-endian. The cast to uint8_t comes first because a plain char may
  // be negative and would spread its sign over the higher bytes.
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
           uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  // These are the standard BMP header positions. The depth is a 16-bit field, so the upper half of
  // the four bytes read belongs to the next field and is masked off.
  const uint32_t offset = u32(10), width = u32(18), height = u32(22), bpp = u32(28) & 0xFFFF;
  // Rows are padded to multiples of four bytes: 61 pixels of 24 bits are 183 bytes, stored in 184.
  const size_t stride = (size_t(width) * bpp + 31) / 32 * 4;
  // Keeps everything before the pixels, the palette included, so that only the height and the row
  // order change.
  std::string out = bmp.substr(0, offset);
  // A negative height marks a BMP as top-down. For 37 rows it is -37, stored as the bytes DB FF FF
  // FF.
  const uint32_t negative = uint32_t(-int32_t(height));
  for (int i = 0; i < 4; ++i) out[22 + i] = char(negative >> (8 * i));
  // A bottom-up file has the top row last, so copying from the last row to the first puts the top
  // row in front.
  for (uint32_t row = height; row-- > 0;) out += bmp.substr(offset + row * stride, stride);
  return out;
}

// read takes a plain bitmap's bits from the file itself; other files are decoded first. Both
// must give the same bytes, the row padding (set to ones here) and palette indices included.
TEST_F(LsbCli, ReadingFromTheFileGivesTheDecodedImagesBytes) {
  const std::string key = KeyFile("k", "abcdefgh\n");
  WriteFileBytes(dir_.File("p.txt"), std::string(40, 'p'));
  // Each width leaves padding at the end of the row: one byte for 61 pixels at 24 bits, two for
  // 130 at 8 bits and one for 127.
  struct Case {
    uint32_t w, h, bpp;
  } cases[] = {{61, 37, 24}, {130, 50, 8}, {127, 40, 8}};
  for (const Case& c : cases) {
    const std::string in = MakeImage(dir_, "in.bmp", c.w, c.h, c.bpp);
    std::string marked = in;
    if (c.bpp == 24) {  // embedding would make an 8-bit image 24-bit; it is read from its indices
      CliRun e = RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", key, in,
                         dir_.File("p.txt"), dir_.File("marked.bmp")});
      ASSERT_EQ(e.status, 0) << e.err;
      marked = dir_.File("marked.bmp");
    }
    std::string bytes = ReadFileBytes(marked);
    const size_t stride = (size_t(c.w) * c.bpp + 31) / 32 * 4, used = size_t(c.w) * c.bpp / 8;
    // The rows are the last thing in the file, so their start is counted back from the end and no
    // header has to be read.
    const size_t offset = bytes.size() - stride * c.h;
    // Only the padding is overwritten, never a pixel. If one of the two ways of reading treated
    // padding differently from the other, the outputs would differ.
    for (size_t row = 0; row < c.h; ++row)
      for (size_t i = used; i < stride; ++i) bytes[offset + row * stride + i] = char(0xFF);
    WriteFileBytes(dir_.File("plain.bmp"), bytes);
    WriteFileBytes(dir_.File("topdown.bmp"), TopDownCopy(bytes));
    // Same pixels, two ways in: the bottom-up file can be read in place, the top-down one has to
    // go through the decoder.
    CliRun in_place = RunCli({"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", key,
                              dir_.File("plain.bmp"), dir_.File("a.dat")});
    CliRun decoded = RunCli({"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", key,
                             dir_.File("topdown.bmp"), dir_.File("b.dat")});
    ASSERT_EQ(in_place.status, 0) << in_place.err;
    // The 8-bit pictures carry no payload and still read with status 0: read can't tell whether
    // anything was embedded and returns the bits it finds.
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The raw outputs are compared with each other, not with the payload, so the check also works
    // for the unmarked pictures.
    EXPECT_EQ(ReadFileBytes(dir_.File("a.dat")), ReadFileBytes(dir_.File("b.dat"))) << c.w;
  }
}

TEST_F(LsbCli, CapacityIsWhatAFileMayHold) {
  // The pair 1 x 349 and 1 x 350 marks the edge where slot 2 goes from nothing to its first block
  // of 8 bytes. Both slots hold the same amount in the 100 x 100 picture.
  struct Case {
    uint32_t w, h, bpp;
    const char* slot;
    const char* printed;
  } cases[] = {
      {100, 100, 24, "1", "176\n"}, {100, 100, 24, "2", "176\n"},
      {100, 100, 8, "1", "176\n"},  // raised to 24 bits before embedding
      {1, 349, 24, "2", "0\n"},     {1, 350, 24, "2", "8\n"},
      {16, 28, 24, "1", "0\n"},
  };
  for (const Case& c : cases) {
    std::string image = MakeImage(dir_, "cap.bmp", c.w, c.h, c.bpp);
    CliRun o = RunCli({"lsb", "capacity", "--slot", c.slot, image});
    // A capacity of 0 is an answer and not an error, so the status is 0 there too.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.printed) << c.w << "x" << c.h << " slot " << c.slot;
  }
}

// A payload of exactly the printed capacity is always taken and comes back whole.
TEST_F(LsbCli, APayloadAtFullCapacityRoundTrips) {
  const std::string key = KeyFile("k", "abcdefgh\n");
  // The cases mix slots, ciphers and sizes: a large picture, one whose rows need padding, and the
  // narrow one that holds a single block.
  struct Case {
    uint32_t w, h;
    const char *slot, *cipher;
  } cases[] = {{1024, 1024, "1", "blowfish"},
               {1024, 1024, "2", "xor"},
               {61, 37, "1", "xor"},
               {1, 350, "2", "blowfish"}};
  for (const Case& c : cases) {
    const std::string image = MakeImage(dir_, "full.bmp", c.w, c.h);
    CliRun cap = RunCli({"lsb", "capacity", "--slot", c.slot, image});
    ASSERT_EQ(cap.status, 0) << cap.err;
    // stoul stops at the line break after the number.
    const size_t capacity = std::stoul(cap.out);
    ASSERT_GT(capacity, 0u);
    std::string payload(capacity, '\0');
    // 131 is odd, so the bytes run through all 256 values before they repeat. Zeros and high
    // values are included, and a shifted or swapped block would show.
    for (size_t i = 0; i < capacity; ++i) payload[i] = char(i * 131 + 7);
    WriteFileBytes(dir_.File("payload.bin"), payload);
    CliRun e = RunCli({"lsb", "embed", "--slot", c.slot, "--cipher", c.cipher, "--key-file", key,
                       image, dir_.File("payload.bin"), dir_.File("marked.bmp")});
    ASSERT_EQ(e.status, 0) << c.w << "x" << c.h << ": " << e.err;
    CliRun r = RunCli({"lsb", "read", "--slot", c.slot, "--cipher", c.cipher, "--key-file", key,
                       dir_.File("marked.bmp"), dir_.File("out.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the payload's length is compared, since anything after it isn't part of what was
    // embedded.
    EXPECT_EQ(ReadFileBytes(dir_.File("out.dat")).substr(0, capacity), payload)
        << c.w << "x" << c.h << " slot " << c.slot;
  }
}

TEST_F(LsbCli, RefusalsExitWithOneAndTheMessage) {
  const std::string image = MakeImage(dir_, "in.bmp", 100, 100);
  // One byte more than the 176 that a 100 x 100 picture holds, so the size check is tried right at
  // its edge.
  WriteFileBytes(dir_.File("big.bin"), std::string(177, 'x'));
  WriteFileBytes(dir_.File("small.txt"), "hi");
  // Seven characters are one too few for XOR. Neither key file ends in a line break, which is
  // accepted as well.
  const std::string seven = KeyFile("k7", "abcdefg");
  const std::string eight = KeyFile("k8", "abcdefgh");
  // A file with just a line break gives an empty key, which even Blowfish refuses, though it takes
  // keys of other lengths than 8. The last case expects the name of the missing key file in the
  // message.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", eight, image,
        dir_.File("big.bin"), dir_.File("out.bmp")},
       "File is too big for this image"},
      {{"lsb", "embed", "--slot", "2", "--cipher", "xor", "--key-file", seven, image,
        dir_.File("small.txt"), dir_.File("out.bmp")},
       "Key must be 8 characters. [64 bit encryption]"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "blowfish", "--key-file", KeyFile("k0", "\n"),
        image, dir_.File("small.txt"), dir_.File("out.bmp")},
       "Incorrect key length"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", eight, image,
        dir_.File("missing.txt"), dir_.File("out.bmp")},
       "No such file or directory"},
      {{"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", seven, image,
        dir_.File("out.dat")},
       "Key must be 8 characters. [64 bit encryption]"},
      {{"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", dir_.File("nokey"), image,
        dir_.File("out.dat")},
       "nokey"},
  };
  for (const Case& c : cases) {
    CliRun o = RunCli(c.args);
    EXPECT_EQ(o.status, cli::kExitFailed) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // The short key is the beginning of the long one, so this one search covers both.
    EXPECT_EQ(o.err.find("abcdefg"), std::string::npos);
  }
  // Checked once after the loop: the refused commands share these two output names, and none of
  // them may have created a file.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.bmp")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.dat")));
}

TEST_F(LsbCli, UsageErrorsExitWithTwo) {
  const std::string image = MakeImage(dir_, "in.bmp", 20, 20);
  const std::string key = KeyFile("k", "abcdefgh");
  // In order: no subcommand, an unknown slot, an unknown cipher, no key file, a key given on the
  // command line, and no OUT. The relative names o and p are never opened, because the arguments
  // are rejected first.
  const std::vector<std::vector<std::string>> cases = {
      {"lsb"},
      {"lsb", "capacity", "--slot", "3", image},
      {"lsb", "read", "--slot", "1", "--cipher", "rot13", "--key-file", key, image, "o"},
      {"lsb", "read", "--slot", "1", "--cipher", "xor", image, "o"},
      {"lsb", "read", "--slot", "1", "--cipher", "xor", "--key", "abcdefgh", image, "o"},
      {"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", key, image, "p"},
  };
  // These exit with 2 and the refusals above with 1, so a script can tell a wrong command line
  // from a command that failed.
  for (const auto& args : cases) EXPECT_EQ(RunCli(args).status, cli::kExitUsage) << args.size();
}

TEST_F(LsbCli, EverySubcommandHasHelp) {
  for (const char* name : {"embed", "read", "capacity"}) {
    CliRun o = RunCli({"lsb", name, "--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("--slot"), std::string::npos) << name;
  }
  EXPECT_NE(RunCli({"lsb", "read", "--help"}).out.find("--key-file"), std::string::npos);
}

TEST_F(LsbCli, KeyFromStandardInputWhenItIsNotATerminal) {
  const std::string image = MakeImage(dir_, "in.bmp", 60, 60);
  WriteFileBytes(dir_.File("p.txt"), "piped key");
  // A pipe into standard input needs a real process, so this test starts the built program through
  // the shell.
  const std::string cli = BinDir() + "/lorvessan-cli";
  // The doubled backslash leaves the line break for the shell's printf to produce; the dash after
  // --key-file stands for standard input.
  const std::string embed = "printf 'pipedkey\\n' | " + cli +
                            " lsb embed --slot 2 --cipher blowfish --key-file - " + image + " " +
                            dir_.File("p.txt") + " " + dir_.File("m.bmp") + " >/dev/null 2>&1";
  // system() returns 0 only if the shell ran and its last command, here the program and not
  // printf, exited with 0.
  ASSERT_EQ(std::system(embed.c_str()), 0);
  const std::string read = "printf 'pipedkey\\n' | " + cli +
                           " lsb read --slot 2 --cipher blowfish --key-file - " +
                           dir_.File("m.bmp") + " " + dir_.File("p.out") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(read.c_str()), 0);
  // The output is as long as the slot's capacity, so only the first nine bytes, the payload, are
  // compared.
  EXPECT_EQ(ReadFileBytes(dir_.File("p.out")).substr(0, 9), "piped key");
  // Five characters are too few for the XOR cipher, which needs eight.
  const std::string refused = "printf 'short\\n' | " + cli +
                              " lsb read --slot 2 --cipher xor --key-file - " + dir_.File("m.bmp") +
                              " " + dir_.File("q.out") + " >/dev/null 2>&1";
  // system() returns a wait status and not an exit code, so it must be known that the process
  // exited normally before the code is taken out.
  int status = std::system(refused.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // A key of the wrong length is a failure, 1, also when it comes through a pipe, and not a usage
  // error.
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// Inputs that are not regular files stay within their bounds: a device is refused at once by
// every command that reads an image, a payload or a key, instead of being read toward memory's end.
TEST_F(LsbCli, DevicesAreRefusedAsInputs) {
  const std::string image = MakeImage(dir_, "in.bmp", 100, 100);
  const std::string key = KeyFile("k", "abcdefgh\n");
  // /dev/zero opens and reads without error but never ends, so a check on the open alone wouldn't
  // stop it. It stands in turn for the picture and for the payload; the other arguments are valid,
  // so nothing else can cause the refusal.
  const std::vector<std::vector<std::string>> commands = {
      {"info", "/dev/zero"},
      {"convert", "/dev/zero", dir_.File("out.bmp")},
      {"psnr", "/dev/zero", image},
      {"lsb", "capacity", "--slot", "1", "/dev/zero"},
      {"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", key, "/dev/zero",
       dir_.File("out.dat")},
      {"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", key, image, "/dev/zero",
       dir_.File("out.bmp")},
      {"batch", "--type", "key1", "--payload", "/dev/zero", "--cipher", "xor", "--key-file", key,
       image},
  };
  for (const std::vector<std::string>& command : commands) {
    // The checks below look the same for each command, so a failure has to say which one it was.
    SCOPED_TRACE(command[0] + " " + command[1]);
    CliRun r = RunCli(command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace lorvessan
