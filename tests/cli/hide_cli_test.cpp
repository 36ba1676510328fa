// lorvessan-cli hide and analyse: the interface scripts rely on (arguments, messages, exit codes).
#include <gtest/gtest.h>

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

class HideCli : public ::testing::Test {
 protected:
  void SetUp() override {
    Image picture;
    ASSERT_TRUE(picture.Create(64, 48, 24));
    std::mt19937 random(5);
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t i = 0; i < 64 * 3; ++i) picture.GetBits(y)[i] = uint8_t(40 + random() % 160);
    ASSERT_TRUE(picture.Save(dir_.File("in.bmp"), kFormatBmp));
    WriteFileBytes(dir_.File("key"), "Mixed Case Key\nignored\n");
    WriteFileBytes(dir_.File("wrong"), "mixed case key\n");
    WriteFileBytes(dir_.File("report.txt"), "the hidden report");
  }
  Result Embed(const std::string& out) {
    return RunCli({"hide", "embed", "--key-file", dir_.File("key"), dir_.File("in.bmp"),
                   dir_.File("report.txt"), dir_.File(out)});
  }
  Result Read(const std::string& in, const std::string& key, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "hide",        "read",         "--key-file",      dir_.File(key),
        dir_.File(in), "--output-dir", dir_.File("found")};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  }
  TempDir dir_;
};

TEST_F(HideCli, EmbedsReadsAndNeverReplacesAFoundFileUnlessForced) {
  Result e = Embed("out.png");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, "17 bytes hidden as report.txt\n");
  std::filesystem::create_directory(dir_.File("found"));
  Result r = Read("out.png", "key");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir_.File("found") + "/report.txt\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");

  WriteFileBytes(dir_.File("found/report.txt"), "mine");
  Result again = Read("out.png", "key");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "mine");
  EXPECT_EQ(Read("out.png", "key", {"--force"}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");
  for (const Result* o : {&e, &r, &again}) EXPECT_EQ(o->err.find("Mixed Case"), std::string::npos);
}

TEST_F(HideCli, WrongKeyAndDamageAreExitOneWithTheirMessages) {
  ASSERT_EQ(Embed("out.bmp").status, 0);
  Result wrong = Read("out.bmp", "wrong");  // the same letters in another case
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "lorvessan-cli: No hidden file found with this key\n");
  Result none = Read("in.bmp", "key");
  EXPECT_EQ(none.err, "lorvessan-cli: No hidden file found with this key\n");

  Image marked;
  ASSERT_TRUE(marked.Load(dir_.File("out.bmp")));
  uint64_t p = 0;
  ASSERT_TRUE(testing::FirstSealedBodyCarrier(marked, "Mixed Case Key", p));
  marked.GetBits()[p] ^= 1;
  ASSERT_TRUE(marked.Save(dir_.File("changed.bmp"), kFormatBmp));
  Result damaged = Read("changed.bmp", "key");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err, "lorvessan-cli: The hidden file is damaged\n");
}

TEST_F(HideCli, RefusesLossyOutputBeforeDoingAnything) {
  for (const char* out : {"out.jpg", "out.gif"}) {
    Result e = Embed(out);
    EXPECT_EQ(e.status, 1) << out;
    EXPECT_NE(e.err.find("the hidden file would be lost"), std::string::npos) << e.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File(out)));
  }
}

TEST_F(HideCli, CapacityAndAnalysisPrintTheirFigures) {
  Result plain = RunCli({"hide", "capacity", dir_.File("in.bmp")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  Image picture;
  ASSERT_TRUE(picture.Load(dir_.File("in.bmp")));
  EXPECT_EQ(plain.out, std::to_string(SealedCapacity(picture, SealedOptions{})) + "\n");
  auto j = nlohmann::json::parse(RunCli({"hide", "capacity", dir_.File("in.bmp"), "--json"}).out);
  EXPECT_EQ(j["capacity_bytes"], SealedCapacity(picture, SealedOptions{}));
  EXPECT_EQ(j["overhead_bytes"], kSealedLayoutOverheadBytes);

  Result a = RunCli({"analyse", dir_.File("in.bmp"), "--json"});
  ASSERT_EQ(a.status, 0) << a.err;
  auto report = nlohmann::json::parse(a.out);
  ASSERT_EQ(report["channels"].size(), 3u);
  EXPECT_EQ(report["channels"][0]["name"], "red");
  EXPECT_TRUE(report["chi_square"].contains("p_value"));
  EXPECT_TRUE(report["verdict"].is_string());
  Result text = RunCli({"analyse", dir_.File("in.bmp")});
  EXPECT_EQ(text.out.rfind("chi-square\t", 0), 0u) << text.out;
}

TEST_F(HideCli, BatchSealsEveryTargetThatHoldsTheFile) {
  Image tiny;
  ASSERT_TRUE(tiny.Create(8, 8, 24));
  ASSERT_TRUE(tiny.Save(dir_.File("tiny.bmp"), kFormatBmp));
  Result b =
      RunCli({"batch", "--type", "sealed", "--payload", dir_.File("report.txt"), "--key-file",
              dir_.File("key"), "--jobs", "2", dir_.File("in.bmp"), dir_.File("tiny.bmp")});
  EXPECT_EQ(b.status, 1);  // not every target was marked
  EXPECT_EQ(b.out, dir_.File("in.bmp") + "\tInvisible-Sealed file\tSuccess\n" +
                       dir_.File("tiny.bmp") +
                       "\tInvisible-Sealed file\tFailed (Doesn't fit)\nSealed file inserted\n");
  std::filesystem::create_directory(dir_.File("found"));
  ASSERT_EQ(Read("in.bmp.bmp", "key").status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("found/report.txt")), "the hidden report");
  EXPECT_EQ(
      RunCli({"batch", "--type", "sealed", "--key-file", dir_.File("key"), dir_.File("in.bmp")})
          .status,
      2);
}

TEST_F(HideCli, UsageErrorsAreExitTwo) {
  EXPECT_EQ(RunCli({"hide"}).status, 2);
  EXPECT_EQ(RunCli({"hide", "embed", dir_.File("in.bmp")}).status, 2);
  EXPECT_EQ(RunCli({"hide", "read", dir_.File("in.bmp")}).status, 2);  // no --key-file
  EXPECT_EQ(RunCli({"analyse"}).status, 2);
}

}  // namespace
}  // namespace lorvessan
