// Without any font the text marks must fail, not rewrite images unmarked and call it done.
// Runs the program as a process: the font configuration is read once per process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/image.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::BinDir;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

int RunWithoutFonts(const TempDir& dir, const std::string& args) {
  WriteFileBytes(dir.File("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  std::string cmd = "FONTCONFIG_FILE=" + dir.File("fonts.conf") + " " + BinDir() +
                    "/lorvessan-cli " + args + " >" + dir.File("out.txt") + " 2>" +
                    dir.File("err.txt");
  return WEXITSTATUS(std::system(cmd.c_str()));
}

TEST(NoFont, TextAndBatchTextFailAndLeaveTheFiles) {
  TempDir dir;
  Image image;
  ASSERT_TRUE(image.Create(64, 32, 24));
  ASSERT_TRUE(image.Save(dir.File("in.bmp"), kFormatBmp));
  const std::string original = ReadFileBytes(dir.File("in.bmp"));

  EXPECT_EQ(
      RunWithoutFonts(dir, "text --text Hello " + dir.File("in.bmp") + " " + dir.File("out.bmp")),
      1);
  EXPECT_NE(ReadFileBytes(dir.File("err.txt")).find("Text: no font found"), std::string::npos)
      << ReadFileBytes(dir.File("err.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));

  EXPECT_EQ(RunWithoutFonts(dir, "batch --type text --text Hello " + dir.File("in.bmp")), 1);
  EXPECT_NE(ReadFileBytes(dir.File("out.txt")).find("Failed (Cannot draw the text)"),
            std::string::npos)
      << ReadFileBytes(dir.File("out.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("in.bmp")), original);
}

}  // namespace
}  // namespace lorvessan
