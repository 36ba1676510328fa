// lorvessan-cli hide and analyse: the interface scripts rely on (arguments, messages, exit codes).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "cli_runner.h"
#include "image/image.h"
#include "support/sealed_layout.h"
#include "support/temp_dir.h"
#include "watermark/sealed.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Every test gets a fresh directory with a picture, a right and a wrong key file and a payload.
// The found directory is not made here: a test that expects a read to succeed creates it first.
class HideCli : public ::testing::Test {
 protected:
  void SetUp() override {
    Image picture;
    ASSERT_TRUE(picture.Create(64, 48, 24));
    // The fixed seed gives the same picture on each run. Samples lie between 40 and 199, away from
    // both ends of the range, and a row of 64 * 3 = 192 bytes needs no padding.
    std::mt19937 random(5);
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t i = 0; i < 64 * 3; ++i) picture.GetBits(y)[i] = uint8_t(40 + random() % 160);
    ASSERT_TRUE(picture.Save(dir_.File("in.bmp"), kFormatBmp));
    // Only the first line is the key; the damage test passes exactly that text, without the line
    // break, to the library.
    WriteFileBytes(dir_.File("key"), "Mixed Case Key\nignored\n");
    WriteFileBytes(dir_.File("wrong"), "mixed case key\n");
    // This text is 17 bytes long, the figure embed has to print.
    WriteFileBytes(dir_.File("report.txt"), "the hidden report");
  }
  // The name given for out also chooses the output format, which is how the lossy formats are
  // tried below.
  CliRun Embed(const std::string& out) {
    return RunCli({"hide", "embed", "--key-file", dir_.File("key"), dir_.File("in.bmp"),
                   dir_.File("report.txt"), dir_.File(out)});
  }
  // Files are extracted into found under the name stored in the picture. The options in more go
  // last, for example --force or --json.
  CliRun Read(const std::string& in, const std::string& key, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "hide",        "read",         "--key-file",      dir_.File(key),
        dir_.File(in), "--output-dir", dir_.File("found")};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }
  TempDir dir_;
};

TEST_F(HideCli, EmbedsReadsAndNeverReplacesAFoundFileUnlessForced) {
  CliRun e = Embed("out.png");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "17 bytes hidden as report.txt\n");
  std::filesystem::create_directory(dir_.File("found"));
  CliRun r = Read("out.png", "key");
  ASSERT_EQ(r.status, 0) << r.err;
  // The output is the path of the written file, so a script can use it directly.
  EXPECT_EQ(r.out, dir_.File("found") + "/report.txt\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");

  // Other content under the same name makes it visible whether the next read touched the file.
  WriteFileBytes(dir_.File("found/report.txt"), "mine");
  CliRun again = Read("out.png", "key");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "mine");
  // With --force the same command replaces the file, so the refusal above came from the taken name
  // alone.
  EXPECT_EQ(Read("out.png", "key", {"--force"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");
  // No message may repeat the key, neither on success nor on failure.
  for (const CliRun* o : {&e, &r, &again}) EXPECT_EQ(o->err.find("Mixed Case"), std::string::npos);
}

// A write that fails for want of room says so, without the hint about --force that only fits
// a name already taken. The child's file size limit stands in for a full disk.
TEST_F(HideCli, AFailedWriteIsNotToldAsATakenName) {
  // BMP output keeps the pixels exact; the limit below then affects only the extraction, since
  // embedding is already done.
  ASSERT_EQ(Embed("out.bmp").status, 0);
  std::filesystem::create_directory(dir_.File("found"));
  // The child runs the command in its own process, so its status and messages have to come back
  // through a pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A lowered limit would stay with the test process and break the tests after this one; in a
  // child it ends with the child.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ would kill the child before it could report anything.
    std::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
    // Four bytes are less than the 17 of the report, so the write can't complete. The limit
    // applies to regular files, and the pipe still takes the whole report.
    rlimit small{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &small);
    CliRun r = Read("out.bmp", "key");
    // The status goes on a line of its own, before the messages, so that the parent can check both
    // in one string.
    const std::string report = std::to_string(r.status) + "\n" + r.err;
    (void)!::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char chunk[4096];
  // read() returns 0 only when no write end is open any more. The parent therefore closes its own
  // copy first; otherwise this loop would wait forever.
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, size_t(n));
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  // Including the line break makes this the whole status, so that 1 can't be mistaken for the
  // start of a longer number.
  EXPECT_EQ(report.substr(0, 2), "1\n") << report;
  // This is the system's text for EFBIG, so the real cause reaches the user.
  EXPECT_NE(report.find("File too large"), std::string::npos) << report;
  EXPECT_EQ(report.find("--force"), std::string::npos) << report;
  // A failed write must leave no partial file, which would also block the next read as a taken
  // name.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("found/report.txt")));
}

TEST_F(HideCli, WrongKeyAndDamageAreExitOneWithTheirMessages) {
  ASSERT_EQ(Embed("out.bmp").status, 0);
  CliRun wrong = Read("out.bmp", "wrong");  // the same letters in another case
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "lorvessan-cli: No hidden file found with this key\n");
  // A picture that holds nothing gives the same message as a wrong key, so the answer doesn't
  // reveal which of the two it was.
  CliRun none = Read("in.bmp", "key");
  EXPECT_EQ(none.err, "lorvessan-cli: No hidden file found with this key\n");

  Image marked;
  ASSERT_TRUE(marked.Load(dir_.File("out.bmp")));
  uint64_t p = 0;
  // The helper finds, for this key, the position of a byte that carries part of the file's body
  // and puts it in p, an index into the pixel buffer.
  ASSERT_TRUE(testing::FirstSealedBodyCarrier(marked, "Mixed Case Key", p));
  // Flipping the lowest bit of one byte is the smallest possible change. Saving as BMP adds no
  // other, so the error below comes from this bit alone.
  marked.GetBits()[p] ^= 1;
  ASSERT_TRUE(marked.Save(dir_.File("changed.bmp"), kFormatBmp));
  CliRun damaged = Read("changed.bmp", "key");
  EXPECT_EQ(damaged.status, 1);
  // The right key still finds the file, so damage has a message of its own and isn't reported as a
  // missing file.
  EXPECT_EQ(damaged.err, "lorvessan-cli: The hidden file is damaged\n");
}

TEST_F(HideCli, RefusesLossyOutputBeforeDoingAnything) {
  // One format loses detail by compression, the other by reducing the colours; both are refused by
  // the output name.
  for (const char* out : {"out.jpg", "out.gif"}) {
    CliRun e = Embed(out);
    EXPECT_EQ(e.status, 1) << out;
    EXPECT_NE(e.err.find("the hidden file would be lost"), std::string::npos) << e.err;
    // The refusal must come before the output is created, so not even an empty file may be left.
    EXPECT_FALSE(std::filesystem::exists(dir_.File(out)));
  }
}

TEST_F(HideCli, CapacityAndAnalysisPrintTheirFigures) {
  CliRun plain = RunCli({"hide", "capacity", dir_.File("in.bmp")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  Image picture;
  ASSERT_TRUE(picture.Load(dir_.File("in.bmp")));
  // The expected figure comes from the library with default options, so the test follows a change
  // of layout instead of fixing a number.
  EXPECT_EQ(plain.out, std::to_string(SealedCapacity(picture, SealedOptions{})) + "\n");
  auto j = nlohmann::json::parse(RunCli({"hide", "capacity", dir_.File("in.bmp"), "--json"}).out);
  EXPECT_EQ(j["capacity_bytes"], SealedCapacity(picture, SealedOptions{}));
  EXPECT_EQ(j["overhead_bytes"], kSealedLayoutOverheadBytes);

  CliRun a = RunCli({"analyse", dir_.File("in.bmp"), "--json"});
  ASSERT_EQ(a.status, 0) << a.err;
  auto report = nlohmann::json::parse(a.out);
  // A 24-bit picture is reported as three channels, and scripts may rely on red being the first.
  ASSERT_EQ(report["channels"].size(), 3u);
  EXPECT_EQ(report["channels"][0]["name"], "red");
  EXPECT_TRUE(report["chi_square"].contains("p_value"));
  EXPECT_TRUE(report["verdict"].is_string());
  CliRun text = RunCli({"analyse", dir_.File("in.bmp")});
  // rfind from position 0 can match only at the very start, so this tests the beginning of the
  // text.
  EXPECT_EQ(text.out.rfind("chi-square\t", 0), 0u) << text.out;
}

TEST_F(HideCli, BatchSealsEveryTargetThatHoldsTheFile) {
  // 8 x 8 pixels have 192 samples, too few for the sealed report, so one target fails while the
  // other succeeds.
  Image tiny;
  ASSERT_TRUE(tiny.Create(8, 8, 24));
  ASSERT_TRUE(tiny.Save(dir_.File("tiny.bmp"), kFormatBmp));
  CliRun b =
      RunCli({"batch", "--type", "sealed", "--payload", dir_.File("report.txt"), "--key-file",
              dir_.File("key"), "--jobs", "2", dir_.File("in.bmp"), dir_.File("tiny.bmp")});
  EXPECT_EQ(b.status, 1);  // not every target was marked
  // The lines follow the order of the arguments even with two jobs, and a target that fails
  // doesn't stop the others.
  EXPECT_EQ(b.out, dir_.File("in.bmp") + "\tInvisible-Sealed file\tSuccess\n" +
                       dir_.File("tiny.bmp") +
                       "\tInvisible-Sealed file\tFailed (Doesn't fit)\nSealed file inserted\n");
  std::filesystem::create_directory(dir_.File("found"));
  // batch leaves the target alone and writes beside it, adding an extension to the full name:
  // in.bmp becomes in.bmp.bmp.
  ASSERT_EQ(Read("in.bmp.bmp", "key").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");
  // A missing --payload is a usage error, exit 2, unlike a target that can't hold the file.
  EXPECT_EQ(
      RunCli({"batch", "--type", "sealed", "--key-file", dir_.File("key"), dir_.File("in.bmp")})
          .status,
      2);
}

TEST_F(HideCli, GreyStaysGreyPalettesAreRefusedAndSixteenBitsAreSaid) {
  Image grey;
  ASSERT_TRUE(grey.Create(64, 48, 8));
  std::mt19937 random(7);
  // One byte per pixel, from 30 to 219; 64 bytes a row need no padding.
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) grey.GetBits(y)[x] = uint8_t(30 + random() % 190);
  ASSERT_TRUE(grey.Save(dir_.File("grey.png"), kFormatPng));
  Image palette;
  // Three distinct colours that aren't grey make this a true palette picture, where changing
  // samples would need new palette entries.
  ASSERT_TRUE(palette.Create(64, 48, 4));
  palette.SetPalette({MakeRgb(200, 10, 10), MakeRgb(10, 200, 10), MakeRgb(10, 10, 200)});
  ASSERT_TRUE(palette.Save(dir_.File("palette.bmp"), kFormatBmp));
  const struct {
    std::string in;
    int status;
    const char* err_part;  // nullptr: stderr empty
  } cases[] = {
      {dir_.File("grey.png"), 0, nullptr},
      {dir_.File("palette.bmp"), 1, "would add colours to this palette picture"},
      {testing::DataFile("png/im_rgb16.png"), 1, "16-bit samples are cut to 8 bits"},
      {testing::DataFile("tiff/im_gray16.tif"), 1, "16-bit samples are cut to 8 bits"},
      {testing::DataFile("pnm/im_p6_16.ppm"), 1, "16-bit samples are cut to 8 bits"},
      {testing::DataFile("png/im_gray8.png"), 1, "File is too big"},  // 7 x 5, 8 bits: no note
  };
  for (const auto& c : cases) {
    // Each case starts without an output file, so none of them meets the result of an earlier one.
    std::filesystem::remove(dir_.File("out.png"));
    CliRun e = RunCli({"hide", "embed", "--key-file", dir_.File("key"), c.in,
                       dir_.File("report.txt"), dir_.File("out.png")});
    EXPECT_EQ(e.status, c.status) << c.in << ": " << e.err;
    if (c.err_part)
      EXPECT_NE(e.err.find(c.err_part), std::string::npos) << c.in << ": " << e.err;
    else
      EXPECT_EQ(e.err, "") << c.in;
    // The note about cut samples belongs to 16-bit input only, and the files here carry 16 in
    // their names when they have it.
    if (c.in.find("16") == std::string::npos)
      EXPECT_EQ(e.err.find("16-bit"), std::string::npos) << c.in;
  }
  // The last case wrote nothing: the grey one again, and what it wrote.
  Image out;
  ASSERT_EQ(RunCli({"hide", "embed", "--key-file", dir_.File("key"), dir_.File("grey.png"),
                    dir_.File("report.txt"), dir_.File("out.png")})
                .status,
            0);
  ASSERT_TRUE(out.Load(dir_.File("out.png")));
  // The picture must come back with 8 bits and grey, not widened to 24 bits to make room for the
  // data.
  EXPECT_EQ(out.GetBpp(), 8u);
  EXPECT_TRUE(out.IsGrayScale());
  std::filesystem::create_directory(dir_.File("found"));
  ASSERT_EQ(Read("out.png", "key").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");
}

TEST_F(HideCli, ReadSaysTheLayoutAndEmbedSaysWhatItReplaces) {
  // A stranger's name: the override would show "\u202Etxt.exe" as "exe.txt".
  const std::string hostile = dir_.File("\xE2\x80\xAEtxt.exe");
  WriteFileBytes(hostile, "payload");
  // Kept as a list so that the second run can swap its input, payload and output, elements 4 to 6,
  // and leave the rest alone.
  const std::vector<std::string> embed = {"hide",
                                          "embed",
                                          "--key-file",
                                          dir_.File("key"),
                                          dir_.File("in.bmp"),
                                          hostile,
                                          dir_.File("out.bmp")};
  CliRun first = RunCli(embed);
  ASSERT_EQ(first.status, 0) << first.err;
  // The three bytes of the override character are dropped from the stored name, so the message
  // shows the real ending.
  EXPECT_EQ(first.out, "7 bytes hidden as txt.exe\n");
  EXPECT_EQ(first.err, "");
  std::vector<std::string> again = embed;
  // The input is now the picture that already holds a file under the same key.
  again[4] = dir_.File("out.bmp");
  again[5] = dir_.File("report.txt");
  again[6] = dir_.File("again.bmp");
  CliRun second = RunCli(again);
  ASSERT_EQ(second.status, 0) << second.err;
  // Replacing is allowed, so the status stays 0 and the notice goes to stderr, where it doesn't
  // disturb the normal output.
  EXPECT_EQ(second.err,
            "lorvessan-cli: The picture already held a file sealed under this key; the new file "
            "replaces it\n");
  std::filesystem::create_directory(dir_.File("found"));
  // Reads the first output, not again.bmp, so the expected file is still the seven-byte payload.
  CliRun r = Read("out.bmp", "key", {"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["layout"], 2);
  EXPECT_EQ(j["name"], "txt.exe");
  EXPECT_EQ(j["bytes"], 7);
  EXPECT_EQ(j["path"], dir_.File("found") + "/txt.exe");
  EXPECT_EQ(ReadFileBytes(dir_.File("found/txt.exe")), "payload");
}

TEST_F(HideCli, UsageErrorsAreExitTwo) {
  // A group without one of its subcommands counts as a usage error too.
  EXPECT_EQ(RunCli({"hide"}).status, 2);
  EXPECT_EQ(RunCli({"hide", "embed", dir_.File("in.bmp")}).status, 2);
  EXPECT_EQ(RunCli({"hide", "read", dir_.File("in.bmp")}).status, 2);  // no --key-file
  EXPECT_EQ(RunCli({"analyse"}).status, 2);
}

}  // namespace
}  // namespace lorvessan
