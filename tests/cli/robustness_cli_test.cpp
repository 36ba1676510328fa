// lorvessan-cli robustness and psnr --diff.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::TempDir;

// Runs the robustness command on one small photo and checks its three forms of output, the table,
// the JSON and the HTML page, along with its refusals; a last test covers the difference picture
// of the psnr command. Results go through RunCli, which hands back status, output and error text.
// Several checks compare two whole runs byte for byte, so the output may not depend on the number
// of jobs.
const std::string kPhoto = testing::DataFile("robustness/grainy_rose.jpg");

TEST(RobustnessCli, TablePrintsOneRowPerMark) {
  CliRun r = RunCli({"robustness", kPhoto, "--attacks", "none,jpeg75"});
  ASSERT_EQ(r.status, cli::kExitOk) << r.err;
  // The leading line end ties each name to the start of a row, and the trailing space keeps a
  // longer name from matching.
  for (const char* row : {"\nlsb1 ", "\nlsb2 ", "\npatchwork ", "\ndct "})
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  EXPECT_NE(r.out.find("40000 yes"), std::string::npos);
  EXPECT_NE(r.out.find("jpeg75"), std::string::npos);
  // An attack left out of --attacks must not turn up in the table.
  EXPECT_EQ(r.out.find("gamma0.8"), std::string::npos);
}

TEST(RobustnessCli, JsonHoldsEveryFigureAndJobsDoNotChangeIt) {
  CliRun one = RunCli({"robustness", kPhoto, "--json", "--jobs", "1"});
  CliRun many = RunCli({"robustness", kPhoto, "--json", "--jobs", "16"});
  ASSERT_EQ(one.status, cli::kExitOk) << one.err;
  EXPECT_EQ(one.out, many.out);
  nlohmann::json j = nlohmann::json::parse(one.out);
  EXPECT_EQ(j["image"]["width"], 128);
  ASSERT_EQ(j["marks"].size(), 5u);
  ASSERT_EQ(j["attacks"].size(), 16u);
  // The cells are read by position, here and below: 0 is none, 7 is jpeg75 and 12 is the
  // thumbnail. Reordering the marks or attacks breaks these checks.
  const nlohmann::json& lsb1 = j["marks"][0];
  EXPECT_EQ(lsb1["name"], "lsb1");
  EXPECT_EQ(lsb1["cells"][0]["attack"], "none");
  EXPECT_EQ(lsb1["cells"][0]["bit_errors"], 0);
  EXPECT_EQ(lsb1["cells"][0]["survived"], true);
  EXPECT_GT(lsb1["psnr"].get<double>(), 60.0);
  // An error rate near 0.5 means that about every second bit is wrong, no better than guessing.
  EXPECT_NEAR(lsb1["cells"][7]["ber"].get<double>(), 0.5, 0.05);  // jpeg75
  const nlohmann::json& patchwork = j["marks"][2];
  EXPECT_EQ(patchwork["cells"][0]["rise"], 40000);
  EXPECT_EQ(patchwork["cells"][0]["detected"], true);
  EXPECT_EQ(patchwork["cells"][12]["readable"], false);  // thumbnail
  EXPECT_TRUE(patchwork["cells"][12]["psnr"].is_null());
}

TEST(RobustnessCli, HtmlIsSelfContainedAndRepeatable) {
  TempDir dir;
  const std::string first = dir.File("first.html"), second = dir.File("second.html");
  ASSERT_EQ(RunCli({"robustness", kPhoto, "--html", first}).status, cli::kExitOk);
  // The second run differs in both job count and output path, so neither may leave a trace in the
  // page.
  ASSERT_EQ(RunCli({"robustness", kPhoto, "--html", second, "--jobs", "3"}).status, cli::kExitOk);
  const std::string html = testing::ReadFileBytes(first);
  EXPECT_EQ(html, testing::ReadFileBytes(second));
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" test.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // The base64 text iVBORw0KGgo is the encoded PNG signature, which shows that a real PNG is
  // embedded.
  EXPECT_NE(
      html.find("<img class=\"heat\" alt=\"heat map\" src=\"data:image/png;base64,iVBORw0KGgo"),
      std::string::npos);
  for (const char* external : {"http", "src=\"//", "href=", "<script", "<link", "url("})
    EXPECT_EQ(html.find(external), std::string::npos) << external;
  EXPECT_NE(html.find("grainy_rose.jpg"), std::string::npos);
}

TEST(RobustnessCli, RefusesUnknownNamesAndMissingFiles) {
  TempDir dir;
  CliRun r = RunCli({"robustness", kPhoto, "--marks", "lsb1,lsb9"});
  EXPECT_EQ(r.status, cli::kExitUsage);
  EXPECT_NE(r.err.find("unknown mark \"lsb9\""), std::string::npos);
  // A bare "jpeg" is no attack name; the quality belongs to it, as in jpeg75.
  EXPECT_EQ(RunCli({"robustness", kPhoto, "--attacks", "jpeg"}).status, cli::kExitUsage);
  EXPECT_EQ(RunCli({"robustness", dir.File("absent.bmp")}).status, cli::kExitFailed);
  r = RunCli(
      {"robustness", kPhoto, "--marks", "lsb1", "--html", dir.File("no/such/folder/r.html")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  EXPECT_EQ(RunCli({"robustness", "--help"}).status, cli::kExitOk);
}

TEST(PsnrCli, DiffPictureShowsEveryChangedByte) {
  TempDir dir;
  Image a, b;
  ASSERT_TRUE(a.Create(4, 2, 24));
  b = a;
  b.GetBits(0)[0] = 1;   // a change of 1 in blue
  // Pixels are stored blue, green, red, so byte 5 of a row is the red of pixel 1 (3 + 2).
  b.GetBits(1)[5] = 60;  // a large change in red
  ASSERT_TRUE(a.Save(dir.File("a.bmp"), kFormatBmp));
  ASSERT_TRUE(b.Save(dir.File("b.bmp"), kFormatBmp));
  CliRun r = RunCli({"psnr", dir.File("b.bmp"), dir.File("a.bmp"), "--diff", dir.File("diff.png")});
  ASSERT_EQ(r.status, cli::kExitOk) << r.err;
  EXPECT_NE(r.out.find(" dB"), std::string::npos);
  Image diff;
  ASSERT_TRUE(diff.Load(dir.File("diff.png")));
  ASSERT_EQ(diff.GetWidth(), 4u);
  // Small changes are brightened to be visible: a difference of 1 is drawn as 68, while 60 reaches
  // the full 255.
  EXPECT_EQ(diff.GetPixelColor(0, 0, false), MakeRgb(0, 0, 68));
  EXPECT_EQ(diff.GetPixelColor(1, 1, false), MakeRgb(255, 0, 0));
  EXPECT_EQ(diff.GetPixelColor(3, 1, false), MakeRgb(0, 0, 0));
  // Images of another size give no picture, as they give no PSNR.
  Image wide;
  ASSERT_TRUE(wide.Create(5, 2, 24));
  ASSERT_TRUE(wide.Save(dir.File("wide.bmp"), kFormatBmp));
  r = RunCli({"psnr", dir.File("wide.bmp"), dir.File("a.bmp"), "--diff", dir.File("d2.png")});
  EXPECT_EQ(r.status, cli::kExitFailed);
  // A failed load shows that no picture was left at this path.
  EXPECT_FALSE(Image().Load(dir.File("d2.png")));
}

}  // namespace
}  // namespace lorvessan
