// The two PNG readers held against each other: the direct one must take every common file
// (8-bit grey, grey and alpha, RGB, RGBA) and give libpng's image to the byte, metadata included,
// and must leave every other or damaged file to libpng, so that its verdict stands.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/codecs/png.h"
#include "image/image.h"
#include "library_formats_util.h"
#include "small_formats_util.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;

std::vector<uint8_t> Bytes(const std::string& path) {
  std::string s = testing::ReadFileBytes(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Direct(const std::string& name) {
  return Bytes(DataFile("png/direct/" + name));
}

// The first way two decoded images differ, or "" when they are the same to the byte.
std::string Differences(Image& a, Image& b) {
  if (a.IsValid() != b.IsValid()) return "one is valid";
  if (!a.IsValid()) return "";
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return "size";
  if (a.GetBpp() != b.GetBpp() || a.GetType() != b.GetType()) return "depth or format";
  if (a.GetPalette() != b.GetPalette()) return "palette";
  if (a.GetBufferSize() != b.GetBufferSize() ||
      std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()) != 0)
    return "pixels";
  if (a.AlphaIsValid() != b.AlphaIsValid()) return "alpha layer present";
  if (a.AlphaIsValid() && std::memcmp(a.AlphaGetPointer(), b.AlphaGetPointer(),
                                      size_t{a.GetWidth()} * a.GetHeight()) != 0)
    return "alpha";
  const ImageMetadata &ma = a.GetMetadata(), &mb = b.GetMetadata();
  if (ma.exif != mb.exif) return "EXIF";
  if (ma.xmp != mb.xmp) return "XMP";
  if (ma.icc != mb.icc) return "profile";
  if (ma.dpi_x != mb.dpi_x || ma.dpi_y != mb.dpi_y || ma.metric != mb.metric) return "resolution";
  if (ma.texts != mb.texts) return "texts";
  return "";
}

struct Decoded {
  bool ok = false;
  Image image;
  std::string error;
};

Decoded WithLibpng(const std::vector<uint8_t>& bytes) {
  Decoded d;
  CodecError error;
  d.ok = detail::DecodePngWithLibpng(bytes, d.image, error);
  d.error = error.why;
  return d;
}

Decoded Public(const std::vector<uint8_t>& bytes) {
  Decoded d;
  CodecError error;
  d.ok = DecodePng(bytes, d.image, error);
  d.error = error.why;
  return d;
}

std::vector<uint8_t> Encoded(const Image& img) {
  std::vector<uint8_t> out;
  CodecError error;
  EXPECT_TRUE(EncodePng(img, out, error)) << error.why;
  return out;
}

struct Common {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Common> CommonFiles() {
  std::vector<Common> files;
  for (const char* kind : {"grey", "grey_alpha", "rgb", "rgba"}) {
    for (const char* writer : {"pil", "im"}) {
      std::string name = std::string(writer) + "_" + kind;
      files.push_back({name, Direct(name + ".png")});
    }
    for (const char* filter :
         {"filter0", "filter1", "filter2", "filter3", "filter4", "filters_mixed"}) {
      std::string name = std::string("own_") + kind + "_" + filter;
      files.push_back({name, Direct(name + ".png")});
    }
  }
  for (const char* name : {"pil_metadata_before", "pil_metadata_after", "many_idat", "no_iend"})
    files.push_back({name, Direct(std::string(name) + ".png")});

  // Our own writer: Paeth on every row, and a window as small as the picture allows.
  Image grey = libfmt::MakeGrey(45, 17), rgb = libfmt::MakeTrueColor(45, 17);
  files.push_back({"ours_grey", Encoded(grey)});
  files.push_back({"ours_rgb", Encoded(rgb)});
  libfmt::AddAlpha(grey, false);
  libfmt::AddAlpha(rgb, false);
  files.push_back({"ours_grey_alpha", Encoded(grey)});
  // Four levels at random: Paeth often finds two of its candidates as near as each other.
  Image levels_grey, levels_rgb;
  levels_grey.Create(64, 32, 8);
  levels_rgb.Create(64, 32, 24);
  uint32_t seed = 7;
  for (Image* img : {&levels_grey, &levels_rgb}) {
    for (size_t i = 0; i < img->GetBufferSize(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      img->GetBits()[i] = uint8_t((seed >> 24) % 4 * 50);
    }
  }
  files.push_back({"ours_levels_grey", Encoded(levels_grey)});
  files.push_back({"ours_levels_rgb", Encoded(levels_rgb)});
  ImageMetadata meta;
  meta.texts = {{"Title", "Lorvessan"}, {"Comment", std::string(1500, 'z')}, {"Author", "Zoë"}};
  meta.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  meta.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  meta.SetPixelsPerMetre(2835, 5670);
  rgb.SetMetadata(meta);
  files.push_back({"ours_rgba_metadata", Encoded(rgb)});

  // A photo as ImageMagick writes it: libpng's adaptive filters, IDAT chunks of 32 KiB.
  if (small_formats::HaveImageMagick()) {
    testing::TempDir dir;
    for (const char* type : {"TrueColor", "TrueColorAlpha"}) {
      const std::string path = dir.File(std::string(type) + ".png");
      const std::string cmd =
          "convert -size 320x240 plasma:fractal -blur 0x1 -attenuate 0.2 "
          "+noise Uniform -depth 8 -type " +
          std::string(type) + " '" + path + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
      files.push_back({std::string("im_photo_") + type, Bytes(path)});
    }
  }
  return files;
}

TEST(PngReaders, CommonFilesReadDirectlyAsLibpngReadsThem) {
  for (Common& f : CommonFiles()) {
    SCOPED_TRACE(f.name);
    Image direct;
    ASSERT_TRUE(detail::DecodePngDirect(f.bytes, direct)) << "left to libpng";
    Decoded libpng = WithLibpng(f.bytes);
    ASSERT_TRUE(libpng.ok) << libpng.error;
    EXPECT_EQ(Differences(direct, libpng.image), "");
    Decoded shown = Public(f.bytes);
    EXPECT_EQ(Differences(shown.image, libpng.image), "");
  }
}

// The metadata comes from libpng wherever it stands in the file.
TEST(PngReaders, MetadataBeforeAndAfterTheImageData) {
  for (const char* name : {"pil_metadata_before.png", "pil_metadata_after.png"}) {
    SCOPED_TRACE(name);
    Image img;
    ASSERT_TRUE(detail::DecodePngDirect(Direct(name), img));
    const ImageMetadata& m = img.GetMetadata();
    ASSERT_EQ(m.texts.size(), 3u);
    EXPECT_EQ(m.texts[0], (std::pair<std::string, std::string>("Title", "Lorvessan test")));
    EXPECT_EQ(m.texts[2].second, "Zoë");
    EXPECT_FALSE(m.exif.empty());
    EXPECT_FALSE(m.icc.empty());
    EXPECT_NEAR(m.dpi_x, 300, 0.1);
    EXPECT_NEAR(m.dpi_y, 150, 0.1);
  }
}

// The file with another size in its header (and the header's CRC to match).
std::vector<uint8_t> WithSize(std::vector<uint8_t> b, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    b[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
    b[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
  }
  uLong crc = crc32(0, b.data() + 12, 17);
  for (int i = 0; i < 4; ++i) b[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  return b;
}

TEST(PngReaders, EveryOtherFileGetsLibpngsVerdict) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (const char* name : {"bad_idat_crc", "bad_ihdr_crc", "truncated_zlib", "bad_adler32",
                           "filter_byte_5", "idat_split_by_text", "extra_after_zlib",
                           "short_picture", "long_picture", "small_window", "trns_rgb"})
    cases.push_back({name, Direct(std::string(name) + ".png")});
  const std::vector<uint8_t> rgb = Direct("own_rgb_filter4.png");
  cases.push_back({"past_the_pixel_limit", WithSize(rgb, 20000, 20000)});
  cases.push_back({"past_libpngs_width_limit", WithSize(rgb, 2000000, 1)});
  cases.push_back({"cut_in_the_image_data", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 200)});
  const size_t left_to_libpng = cases.size();  // none is of the common kind and intact
  cases.push_back({"cut_in_iend", std::vector<uint8_t>(rgb.begin(), rgb.end() - 6)});
  // The fuzzers' finds and the decompression bombs, as they are.
  for (const std::string& folder : {DataFile("../../fuzz/corpus/fuzz_png"), DataFile("bombs")})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (folder.find("bombs") == std::string::npos || entry.path().extension() == ".png")
        cases.push_back({entry.path().filename().string(), Bytes(entry.path().string())});
  // The rest of the fixtures: palettes, 16-bit, one bit, interlaced, tRNS.
  for (const auto& entry : std::filesystem::directory_iterator(DataFile("png")))
    if (entry.is_regular_file())
      cases.push_back({entry.path().filename().string(), Bytes(entry.path().string())});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded libpng = WithLibpng(c.bytes);
    Decoded shown = Public(c.bytes);
    EXPECT_EQ(shown.ok, libpng.ok);
    EXPECT_EQ(shown.error, libpng.error);
    EXPECT_EQ(Differences(shown.image, libpng.image), "");
  }
  for (size_t i = 0; i < left_to_libpng; ++i) {
    SCOPED_TRACE(cases[i].name);
    Image direct;
    EXPECT_FALSE(detail::DecodePngDirect(cases[i].bytes, direct));
    EXPECT_FALSE(direct.IsValid());
  }
}

}  // namespace
}  // namespace lorvessan
