// Values outside what each option takes, given to the command line: every one is refused with
// a message naming the problem (exit 2 for a malformed value, 1 for one the command refuses),
// and no output file appears. Values the commands are meant to take in stride pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

TEST(BadOptions, EachOutOfRangeValueIsRefusedWithAMessage) {
  TempDir dir;
  Image image;
  image.Create(40, 30, 24);
  ASSERT_TRUE(image.Save(dir.File("in.bmp"), kFormatBmp));
  WriteFileBytes(dir.File("payload.txt"), "words");
  WriteFileBytes(dir.File("k0"), "");
  WriteFileBytes(dir.File("k7"), "1234567");
  WriteFileBytes(dir.File("k9"), "123456789");
  const std::string in = dir.File("in.bmp"), out = dir.File("out.bmp");
  const std::string huge_text(100'000, 'W');
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // part of stderr; empty: the command succeeds
  };
  const Case cases[] = {
      {{"noise", "--level", "256", in, out}, 2, "Value 256 not in range 0 to 255"},
      {{"noise", "--level", "-1", in, out}, 2, "Value -1 not in range 0 to 255"},
      {{"noise", "--level", "lots", in, out}, 2, "--level"},
      {{"convert", "--quality", "256", in, dir.File("out.jpg")}, 2, "not in range 1 to 255"},
      {{"convert", "--quality", "-5", in, dir.File("out.jpg")}, 2, "not in range 1 to 255"},
      {{"rotate", "--angle", "abc", in, out}, 2, "Could not convert: --angle = abc"},
      {{"rotate", "--angle", "nan", in, out}, 2, "--angle: not a finite number of degrees"},
      {{"rotate", "--angle", "1e400", in, out}, 2, "--angle: not a finite number of degrees"},
      {{"gamma", "--value", "abc", in, out}, 2, "Could not convert: --value = abc"},
      {{"gamma", "--value", "nan", in, out}, 2, "--value: not a positive finite gamma"},
      {{"gamma", "--value", "inf", in, out}, 2, "--value: not a positive finite gamma"},
      {{"gamma", "--value", "-inf", in, out}, 2, "--value: not a positive finite gamma"},
      {{"gamma", "--value", "0", in, out}, 2, "--value: not a positive finite gamma"},
      {{"gamma", "--value", "-1", in, out}, 2, "--value: not a positive finite gamma"},
      {{"text", "--text", "hi", "--color", "300,0,0", in, out}, 2, "Value 300 not in range"},
      {{"text", "--text", "hi", "--color", "-1,0,0", in, out}, 2, "not in range"},
      {{"text", "--text", huge_text, in, out}, 1, "Text doesn't fit on image"},
      {{"lsb", "embed", "--slot", "3", "--cipher", "xor", "--key-file", dir.File("k7"), in,
        dir.File("payload.txt"), out},
       2,
       "--slot: 3 not in {1,2}"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("k0"), in,
        dir.File("payload.txt"), out},
       1,
       "Key must be 8 characters. [64 bit encryption]"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("k7"), in,
        dir.File("payload.txt"), out},
       1,
       "Key must be 8 characters. [64 bit encryption]"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("k9"), in,
        dir.File("payload.txt"), out},
       1,
       "Key must be 8 characters. [64 bit encryption]"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "blowfish", "--key-file", dir.File("k0"), in,
        dir.File("payload.txt"), out},
       1,
       "Incorrect key length"},
      {{"lsb", "embed", "--slot", "1", "--cipher", "rot13", "--key-file", dir.File("k7"), in,
        dir.File("payload.txt"), out},
       2,
       "--cipher: rot13 not in {xor,blowfish}"},
      // An empty value is no number, and an empty name no file.
      {{"lsb", "capacity", "--slot", "", in}, 2, "--slot: an empty value is no number"},
      {{"rotate", "--angle", "", in, out}, 2, "--angle: an empty value is no number"},
      {{"robustness", "--jobs", "", in}, 2, "--jobs: an empty value is no number"},
      {{"info", "", "--json"}, 1, "Cannot open '': No such file or directory"},
      {{"convert", "", out}, 1, "Cannot open '': No such file or directory"},
      {{"negative", "", out}, 1, "Cannot open '': No such file or directory"},
      // Standard input feeds one input only.
      {{"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", "-", "-",
        dir.File("payload.txt"), out},
       2,
       "--key-file - and IN - cannot both read standard input"},
      {{"psnr", "-", "-"}, 2, "IN - and ORIGINAL - cannot both read standard input"},
      // Taken in stride: an empty stamp text.
      {{"text", "--text", "", in, out}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2].substr(0, 20));
    std::filesystem::remove(out);
    std::filesystem::remove(dir.File("out.jpg"));
    CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, c.exit_code) << r.err;
    if (c.exit_code != 0) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
    }
  }
}

}  // namespace
}  // namespace lorvessan
