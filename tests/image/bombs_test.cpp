// Small files that claim a huge image, one per format that stores a size: each must be refused
// by the pixel limit before the pixel buffer is allocated. The decode runs in a child process so
// that its peak memory can be read alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>

#include "image/image.h"
#include "support/load_in_child.h"
#include "support/temp_dir.h"
#include "ui/settings.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::TempDir;
using testing::WriteFileBytes;

using testing::LoadInChild;
using testing::LoadOutcome;

// The most a refused bomb may add to the process's peak resident memory.
constexpr long kPeakBoundKb = 16 * 1024;

struct Bomb {
  const char* file;
  int format;
  const char* message;  // the start of the error text; the limit is 268435456 pixels
};

const Bomb kBombs[] = {
    {"bmp_100000x100000.bmp", kFormatUnknown,
     "BMP: image of 100000 x 100000 pixels exceeds the limit"},
    {"gif_65535x65535.gif", kFormatUnknown, "GIF: image of 65535 x 65535 pixels exceeds the limit"},
    {"jpeg_60000x60000.jpg", kFormatUnknown,
     "JPEG: image of 60000 x 60000 pixels exceeds the limit"},
    {"png_1000000x1000000.png", kFormatUnknown,
     "PNG: image of 1000000 x 1000000 pixels exceeds the limit"},
    {"ico_bmp_100000x100000.ico", kFormatUnknown,
     "ICO: image of 100000 x 100000 pixels exceeds the limit"},
    {"ico_png_1000000x1000000.ico", kFormatUnknown,
     "ICO: PNG image: PNG: image of 1000000 x 1000000 pixels exceeds the limit"},
    {"tiff_huge.tif", kFormatUnknown, "TIFF: image of 65535 x 65535 pixels exceeds the limit"},
    {"tga_65535x65535.tga", kFormatTga, "TGA: image of 65535 x 65535 pixels exceeds the limit"},
    {"pcx_65534x65534.pcx", kFormatUnknown, "PCX: image of 65534 x 65534 pixels exceeds the limit"},
    // A wireless bitmap has no signature; a file this short is recognised only when named.
    {"wbmp_100000x100000.wbmp", kFormatWbmp,
     "WBMP: image of 100000 x 100000 pixels exceeds the limit"},
    {"wmf_32767x32767.wmf", kFormatUnknown, "WMF: image of 32767 x 32767 pixels exceeds the limit"},
    {"jp2_100000x100000.j2k", kFormatUnknown,
     "JPEG-2000: image of 100000 x 100000 pixels exceeds the limit"},
    {"pnm_100000x100000.pgm", kFormatUnknown,
     "PNM: image of 100000 x 100000 pixels exceeds the limit"},
    // Not a size but a text chunk claiming 2 GB, which libpng would allocate before reading.
    {"png_text_chunk_2gb.png", kFormatUnknown, "PNG: a chunk is longer than the file"},
    {"ras_100000x100000.ras", kFormatUnknown,
     "RAS: image of 100000 x 100000 pixels exceeds the limit"},
    {"bmp_rle8_30000x30000.bmp", kFormatUnknown,
     "BMP: image of 30000 x 30000 pixels exceeds the limit"},
    // Few pixels, but 65535 samples of 8 bits each: counted as 16384 pixels apiece.
    {"tiff_65535_samples.tif", kFormatUnknown,
     "TIFF: image of 160 x 160 pixels of 65535 samples of 8 bits exceeds the limit"},
};

// Where the limit is raised to its ceiling, these are refused by the data they lack, before
// the picture's memory is taken.
const char* const kRefusedByTheirData[] = {
    "bmp_100000x100000.bmp",     "bmp_rle8_30000x30000.bmp",
    "ico_bmp_100000x100000.ico", "png_16384x16384.png",
    "ico_png_16384x16384.ico",   "tga_65535x65535.tga",
    "pcx_65534x65534.pcx",       "pnm_100000x100000.pgm",
    "ras_100000x100000.ras",     "wmf_32767x32767.wmf",
    "png_text_chunk_2gb.png",    "png_1000000x1000000.png",
    "gif_65535x65535.gif",       "tiff_huge.tif",
    "tiff_16384x16384.tif",      "jpeg_60000x60000.jpg",
    "jpeg_16384x16384.jpg",
};

TEST(DecompressionBombs, EachFormatRefusesAHugeSizeBeforeAllocating) {
  ASSERT_EQ(Image::MaxPixels(), Image::kDefaultMaxPixels);
  for (const Bomb& bomb : kBombs) {
    SCOPED_TRACE(bomb.file);
    LoadOutcome out = LoadInChild(DataFile(std::string("bombs/") + bomb.file), bomb.format);
    EXPECT_TRUE(out.refused);
    EXPECT_EQ(std::string(out.error).rfind(bomb.message, 0), 0u) << out.error;
    EXPECT_GE(out.peak_growth_kb, 0);
    EXPECT_LT(out.peak_growth_kb, kPeakBoundKb);
  }
}

// With the limit raised to its ceiling, a bomb of a format whose data shows how much it can fill
// is still refused and costs as little: its decoder takes no picture memory before that.
TEST(DecompressionBombs, ARaisedLimitStillRefusesThemCheaply) {
  Image::SetMaxPixels(kMaxPixelsCeiling);
  for (const char* file : kRefusedByTheirData) {
    SCOPED_TRACE(file);
    LoadOutcome out =
        LoadInChild(DataFile(std::string("bombs/") + file), kFormatUnknown, uint64_t{3} << 30);
    EXPECT_TRUE(out.refused);
    EXPECT_GE(out.peak_growth_kb, 0);
    EXPECT_LT(out.peak_growth_kb, kPeakBoundKb) << out.error;
  }
  Image::SetMaxPixels(Image::kDefaultMaxPixels);
}

// The limit comes from [Limits] MaxPixels of the settings file.
TEST(DecompressionBombs, TheSettingsFileSetsThePixelLimit) {
  TempDir dir;
  std::string old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  std::filesystem::create_directories(std::filesystem::path(SettingsFilePath()).parent_path());
  WriteFileBytes(SettingsFilePath(), "[Limits]\nMaxPixels=20\n");
  ApplyCoreSettings();
  Image small;
  EXPECT_FALSE(small.Load(DataFile("bmp/bmp24.bmp"), kFormatUnknown));
  EXPECT_NE(small.GetLastError().find("exceeds the limit of 20 pixels"), std::string::npos)
      << small.GetLastError();
  WriteFileBytes(SettingsFilePath(), "[Limits]\nMaxPixels=1000\n");
  ApplyCoreSettings();
  EXPECT_TRUE(small.Load(DataFile("bmp/bmp24.bmp"), kFormatUnknown)) << small.GetLastError();
  Image::SetMaxPixels(Image::kDefaultMaxPixels);
  if (old_config.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
}

// A settings file that is a device or a FIFO with no writer is read as no settings at once.
TEST(DecompressionBombs, ASettingsFileThatIsNoFileKeepsTheDefault) {
  TempDir dir;
  std::string old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const std::string path = SettingsFilePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::create_symlink("/dev/zero", path);
  EXPECT_EQ(ApplyCoreSettings(), "");
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(ApplyCoreSettings(), "");
  EXPECT_EQ(Image::MaxPixels(), Image::kDefaultMaxPixels);
  if (old_config.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
}

// A value that is not a plain positive number within the ceiling keeps the default and says so.
TEST(DecompressionBombs, ARefusedPixelLimitKeepsTheDefault) {
  TempDir dir;
  std::string old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  std::filesystem::create_directories(std::filesystem::path(SettingsFilePath()).parent_path());
  for (const char* value :
       {"-1", "0", "2305843009213693952", "99999999999999999999999", "12abc", "+5", "1e9", ""}) {
    SCOPED_TRACE(value);
    WriteFileBytes(SettingsFilePath(), std::string("[Limits]\nMaxPixels=") + value + "\n");
    std::string message = ApplyCoreSettings();
    EXPECT_NE(message.find("MaxPixels"), std::string::npos) << message;
    EXPECT_EQ(Image::MaxPixels(), Image::kDefaultMaxPixels);
  }
  WriteFileBytes(SettingsFilePath(), "[Limits]\nMaxPixels=68719476736\n");
  EXPECT_EQ(ApplyCoreSettings(), "");
  EXPECT_EQ(Image::MaxPixels(), kMaxPixelsCeiling);
  Image::SetMaxPixels(Image::kDefaultMaxPixels);
  if (old_config.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
}

}  // namespace
}  // namespace lorvessan
