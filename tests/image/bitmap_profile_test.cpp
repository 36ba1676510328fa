// A colour profile and an alpha layer written into bitmaps, icons and metafiles: we read the
// pixels back as they were, and so does ImageMagick where it is installed; files we wrote
// earlier, with the profile between the colour table and the rows, still read.
#include <gtest/gtest.h>

#include <cstring>

#include "image/codec.h"
#include "image/image.h"
#include "small_formats_util.h"
#include "support/temp_dir.h"

namespace lorvessan::small_formats {
namespace {

using lorvessan::testing::TempDir;

// A 3 KB stand-in for a camera profile: its bytes only need to come back unchanged.
std::vector<uint8_t> Profile() {
  std::vector<uint8_t> icc(3001);
  for (size_t i = 0; i < icc.size(); ++i) icc[i] = uint8_t(i * 7 + 3);
  return icc;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
void PutLe32(std::vector<uint8_t>& d, size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); }

// Moves the profile of the DIB at dib_at (a version-5 header) between the colour table and the
// rows, as this program wrote it before; the file header's pixel offset follows for a bitmap.
std::vector<uint8_t> EarlierLayout(std::vector<uint8_t> d, size_t dib_at, bool file_header) {
  const uint32_t profile_at = Le32(d, dib_at + 112), size = Le32(d, dib_at + 116);
  const uint32_t colors = Le32(d, dib_at + 32);
  const size_t rows_at = dib_at + 124 + 4 * size_t{colors};
  std::vector<uint8_t> icc(d.begin() + long(dib_at + profile_at),
                           d.begin() + long(dib_at + profile_at + size));
  d.erase(d.begin() + long(dib_at + profile_at), d.begin() + long(dib_at + profile_at + size));
  d.insert(d.begin() + long(rows_at), icc.begin(), icc.end());
  PutLe32(d, dib_at + 112, uint32_t(rows_at - dib_at));
  if (file_header) PutLe32(d, 10, uint32_t(rows_at + size));
  return d;
}

struct ProfileCase {
  int format;
  Source source;
  bool keeps_profile;  // icons carry none
  size_t dib_at;       // where the bitmap starts in the file
};

class ProfileInBitmaps : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileInBitmaps, PixelsReadBackByUsAndByImageMagick) {
  const ProfileCase& c = GetParam();
  Image src = MakeSource(c.source);
  src.GetMetadata().icc = Profile();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(src.Encode(bytes, c.format)) << src.GetLastError();
  Image back;
  ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), c.format)) << back.GetLastError();
  EXPECT_TRUE(SamePixels(src, back, true));
  EXPECT_EQ(back.GetMetadata().icc, c.keeps_profile ? Profile() : std::vector<uint8_t>{});
  if (c.keeps_profile) {
    // The profile follows the rows: a reader that takes the rows to follow the colour table
    // finds them there.
    const uint32_t colors = Le32(bytes, c.dib_at + 32), rows = Le32(bytes, c.dib_at + 20);
    EXPECT_EQ(Le32(bytes, c.dib_at + 112), 124 + 4 * colors + rows);
    Image earlier;
    std::vector<uint8_t> old = EarlierLayout(bytes, c.dib_at, c.format == kFormatBmp);
    ASSERT_TRUE(earlier.Decode(old.data(), old.size(), c.format)) << earlier.GetLastError();
    EXPECT_TRUE(SamePixels(src, earlier, true));
  }
  if (!HaveImageMagick() || c.format == kFormatWmf) return;  // it reads metafiles as vectors
  TempDir dir;
  const std::string path = dir.File(std::string("p.") + FindCodec(c.format)->name);
  ASSERT_TRUE(src.Save(path, c.format));
  uint32_t w = 0, h = 0;
  auto rgba = ImageMagickRgba(path, w, h);
  ASSERT_TRUE(rgba) << "ImageMagick cannot read " << path;
  ASSERT_EQ(w, src.GetWidth());
  ASSERT_EQ(h, src.GetHeight());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const RGBQuad p = src.GetPixelColor(int32_t(x), int32_t(h - 1 - y), true);
      const uint8_t a = src.AlphaIsValid() ? p.rgbReserved : 255;
      const uint8_t* q = rgba->data() + (size_t{y} * w + x) * 4;
      ASSERT_EQ(std::vector<int>({q[0], q[1], q[2], q[3]}),
                std::vector<int>({p.rgbRed, p.rgbGreen, p.rgbBlue, a}))
          << x << "," << y;
    }
}

constexpr size_t kWmfDib = 22 + 18 + 10 + 10 + 6 + 22;  // placeable, header, two records, params

INSTANTIATE_TEST_SUITE_P(Files, ProfileInBitmaps,
                         ::testing::Values(ProfileCase{kFormatBmp, Source::kRgb24, true, 14},
                                           ProfileCase{kFormatBmp, Source::kIndexed8, true, 14},
                                           ProfileCase{kFormatBmp, Source::kIndexed4, true, 14},
                                           ProfileCase{kFormatBmp, Source::kRgba32, true, 14},
                                           ProfileCase{kFormatIco, Source::kRgb24, false, 22},
                                           ProfileCase{kFormatIco, Source::kIndexed8, false, 22},
                                           ProfileCase{kFormatIco, Source::kRgba32, false, 22},
                                           ProfileCase{kFormatWmf, Source::kRgb24, true, kWmfDib},
                                           ProfileCase{kFormatWmf, Source::kIndexed8, true,
                                                       kWmfDib}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                           return std::string(FindCodec(info.param.format)->name) + "_" +
                                  SourceName(info.param.source);
                         });

// 32-bit pixels name their alpha byte by bit fields, as other writers do, so that readers which
// take a plain 32-bit bitmap as opaque see the alpha; 24-bit files keep the 40-byte header.
TEST(BitmapHeaders, AlphaIsNamedByBitFieldsAndPlainFilesStayPlain) {
  struct Case {
    Source source;
    uint32_t header, compression, alpha_mask;
  };
  const Case cases[] = {
      {Source::kRgba32, 124, 3, 0xFF000000},
      {Source::kRgb24, 40, 0, 0},
      {Source::kIndexed8, 40, 0, 0},
  };
  for (const Case& c : cases) {
    const Image src = MakeSource(c.source);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(src.Encode(bytes, kFormatBmp));
    EXPECT_EQ(Le32(bytes, 14), c.header) << SourceName(c.source);
    EXPECT_EQ(Le32(bytes, 30), c.compression) << SourceName(c.source);
    if (c.header == 124) {
      EXPECT_EQ(Le32(bytes, 54), 0x00FF0000u);  // red, green, blue, alpha
      EXPECT_EQ(Le32(bytes, 66), c.alpha_mask);
    }
  }
}

}  // namespace
}  // namespace lorvessan::small_formats
