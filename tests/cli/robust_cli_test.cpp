// robust on the command line: the embed and read contract, the JSON object and the exit codes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::TempDir;
using testing::WriteFileBytes;

// Drives the robust and batch commands through RunCli and checks the exit status, the printed
// text, the JSON object and the files left behind. Each test starts with a fresh temporary folder,
// a key file written by SetUp and the path of an unmarked photo. The usual path is an embed into
// that folder followed by a read with the same key file, so the identifier has to survive being
// saved and loaded again. The tests tell apart status 0 for a finished run, 1 for a refused
// picture or file and 2 for bad arguments.
class RobustCli : public ::testing::Test {
 protected:
  void SetUp() override {
    key = dir.File("key.txt");
    WriteFileBytes(key, "Mixed Case Key\nsecond line is not part of it\n");
    photo = DataFile("robust/chelsea.jpg");
  }
  TempDir dir;
  std::string key, photo;
};

TEST_F(RobustCli, EmbedThenReadGivesTheIdentifier) {
  const std::string out = dir.File("marked.jpg");  // the mark survives OUT's own format
  CliRun e = RunCli({"robust", "embed", "--key-file", key, "--id", "0123456789ABCDEF", "--psnr",
                     "42", photo, out});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out.substr(0, 6), "psnr: ");
  Image marked;
  ASSERT_TRUE(marked.Load(out));
  EXPECT_EQ(marked.GetType(), kFormatJpg);

  CliRun r = RunCli({"robust", "read", "--key-file", key, out, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["found"], true);
  // The identifier went in with capitals and comes back in lower case, so callers must not compare
  // it with the text they typed.
  EXPECT_EQ(j["id"], "0123456789abcdef");
  EXPECT_TRUE(j["score"].is_number());
  EXPECT_TRUE(j["angle"].is_number());
  EXPECT_NEAR(j["scale"].get<double>(), 1.0, 0.01);
  // Pins the object to the five members checked above; a sixth field would fail here even if the
  // others stayed right.
  EXPECT_EQ(j.size(), 5u);

  CliRun plain = RunCli({"robust", "read", "--key-file", key, out});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The 21 characters are "id: " (4), the 16 hex digits and the line end.
  EXPECT_EQ(plain.out.substr(0, 21), "id: 0123456789abcdef\n");
}

TEST_F(RobustCli, NothingFoundStillExitsZero) {
  // The photo carries no mark, and that is an answer and not a failure: found is false, id is null
  // and the status stays 0.
  CliRun r = RunCli({"robust", "read", "--key-file", key, photo, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["found"], false);
  EXPECT_TRUE(j["id"].is_null());

  CliRun plain = RunCli({"robust", "read", "--key-file", key, photo});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out.substr(0, 19), "No watermark found\n");
}

TEST_F(RobustCli, MarkingAgainUnderTheSameKeyIsRefusedWithoutForce) {
  const std::string first = dir.File("first.png"), second = dir.File("second.png");
  ASSERT_EQ(RunCli({"robust", "embed", "--key-file", key, "--id", "0123456789abcdef", photo, first})
                .status,
            0);
  CliRun refused =
      RunCli({"robust", "embed", "--key-file", key, "--id", "00000000000004d2", first, second});
  EXPECT_EQ(refused.status, 1);
  // The message names the identifier already in the picture, not the one just asked for, and no
  // output file is written.
  EXPECT_EQ(refused.err,
            "lorvessan-cli: The picture already carries a mark under this key, identifier "
            "0123456789abcdef. "
            "--force marks it again.\n");
  EXPECT_FALSE(std::filesystem::exists(second));

  CliRun forced = RunCli(
      {"robust", "embed", "--key-file", key, "--id", "00000000000004d2", "--force", first, second});
  ASSERT_EQ(forced.status, 0) << forced.err;
  // After a forced second embed the read gives the new identifier, although the picture had
  // carried the first one.
  CliRun r = RunCli({"robust", "read", "--key-file", key, second, "--json"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["id"], "00000000000004d2");
}

TEST_F(RobustCli, RefusalsAndUsage) {
  // The short side decides: 200 is below the 256 pixels that embedding asks for, and 120 is below
  // the 128 that reading asks for.
  Image small;
  ASSERT_TRUE(small.Create(300, 200, 24));
  const std::string tiny = dir.File("tiny.bmp");
  ASSERT_TRUE(small.Save(tiny, kFormatBmp));
  Image smaller;  // copies are read down to a short side of 128
  ASSERT_TRUE(smaller.Create(300, 120, 24));
  const std::string tinier = dir.File("tinier.bmp");
  ASSERT_TRUE(smaller.Save(tinier, kFormatBmp));
  const std::string out = dir.File("out.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"too small",
       {"robust", "embed", "--key-file", key, "--id", "0123456789abcdef", tiny, out},
       1},
      {"read too small", {"robust", "read", "--key-file", key, tinier}, 1},
      {"missing key file", {"robust", "read", "--key-file", dir.File("none"), photo}, 1},
      {"short id", {"robust", "embed", "--key-file", key, "--id", "0123", photo, out}, 2},
      {"id not hex",
       {"robust", "embed", "--key-file", key, "--id", "0123456789abcdeg", photo, out},
       2},
      {"psnr out of range",
       {"robust", "embed", "--key-file", key, "--id", "0123456789abcdef", "--psnr", "60", photo,
        out},
       2},
      {"no id", {"robust", "embed", "--key-file", key, photo, out}, 2},
  };
  for (const Case& c : cases) {
    CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
  }
  // Row 0 has to stay the "too small" case, because its message is looked up by position.
  CliRun small_run = RunCli(cases[0].args);
  EXPECT_NE(small_run.err.find("at least 256 pixels"), std::string::npos);
  // The embed rows share this one output path, so a single check shows that none of them wrote a
  // picture.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RobustCli, BatchMarksEachFileBesideItself) {
  Image image;
  ASSERT_TRUE(image.Load(photo));
  const std::string a = dir.File("a.png"), b = dir.File("b.png");
  ASSERT_TRUE(image.Save(a, kFormatPng));
  ASSERT_TRUE(image.Save(b, kFormatPng));
  CliRun run = RunCli({"batch", "--type", "robust", "--key-file", key, "--id", "00000000000004d2",
                       "--jobs", "2", a, b});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(a + "\tInvisible-Robust blind\tSuccess\n"), std::string::npos) << run.out;
  // Batch puts its result beside the input under the full name plus .bmp, so b.png becomes
  // b.png.bmp.
  CliRun r = RunCli({"robust", "read", "--key-file", key, b + ".bmp", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["id"], "00000000000004d2");

  CliRun missing = RunCli({"batch", "--type", "robust", "--key-file", key, a});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--id and --key-file are required for --type robust"),
            std::string::npos);
}

}  // namespace
}  // namespace lorvessan
