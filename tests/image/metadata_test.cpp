// What a file carries besides its pixels survives decode and encode in every format that can
// hold it, and the facts shown of it are read right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image/image.h"
#include "image/metadata.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;

// A little-endian EXIF block: IFD0 with make, model and orientation.
std::vector<uint8_t> ExifBlock(uint16_t orientation) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    for (uint32_t v : {uint32_t(tag), uint32_t(type)})
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    for (uint32_t v : {count, value})
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  const uint32_t strings = 8 + 2 + 3 * 12 + 4;
  entry(0x010F, 2, 9, strings);     // "Lorvessa"
  entry(0x0110, 2, 4, 0x0031584C);  // "LX1", inline
  entry(0x0112, 3, 1, orientation);
  b.insert(b.end(), {0, 0, 0, 0});
  const char make[] = "Lorvessa";
  b.insert(b.end(), make, make + sizeof make);
  return b;
}

Image Picture() {
  Image img;
  EXPECT_TRUE(img.Create(33, 21, 24));
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x)
      img.SetPixelColor(x, y, MakeRgb(uint8_t(x * 7), uint8_t(y * 12), 90));
  return img;
}

ImageMetadata Camera() {
  ImageMetadata m;
  m.exif = ExifBlock(6);
  m.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
  m.icc.assign(300, 0);
  m.icc[0] = 0x00;
  m.icc[1] = 0x00;
  m.icc[2] = 0x01;
  m.icc[3] = 0x2C;  // size 300
  const uint8_t header[] = {2,   0x10, 0,   0,   'm', 'n', 't', 'r',
                            'R', 'G',  'B', ' ', 'X', 'Y', 'Z', ' '};
  std::memcpy(m.icc.data() + 8, header, sizeof header);
  std::memcpy(m.icc.data() + 36, "acsp", 4);
  const uint8_t d50[] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};  // the PCS illuminant
  std::memcpy(m.icc.data() + 68, d50, sizeof d50);
  m.icc[131] = 1;  // one tag: 'desc' at 144, 40 bytes
  std::memcpy(m.icc.data() + 132, "desc", 4);
  m.icc[139] = 144;
  m.icc[143] = 40;
  std::memcpy(m.icc.data() + 144, "desc", 4);
  m.icc[155] = 11;
  std::memcpy(m.icc.data() + 156, "Test sRGB", 10);
  m.dpi_x = 300;
  m.dpi_y = 150;
  m.texts = {{"Title", "A rose"},
             {"Comment",
              "Gr\xC3\xBC\xC3\x9F"
              "e"}};
  return m;
}

TEST(Metadata, FactsOfExifAndProfile) {
  ExifFacts exif = ReadExifFacts(ExifBlock(8));
  EXPECT_EQ(exif.orientation, 8);
  EXPECT_EQ(exif.make, "Lorvessa");
  EXPECT_EQ(exif.model, "LX1");
  // Without an EXIF block the orientation is 0, meaning not given. DescribeMetadata below turns
  // that into 1, the upright default.
  EXPECT_EQ(ReadExifFacts({}).orientation, 0);
  // Covers an empty name, one that fits the 4-byte value field with its terminator, and one of 15
  // bytes that has to be stored elsewhere and reached by an offset.
  for (const char* model : {"", "X", "LX-100 Mark II"}) {
    ExifFacts made = ReadExifFacts(MakeCameraExif("Lorvessan Optics", model));
    EXPECT_EQ(made.make, "Lorvessan Optics");
    EXPECT_EQ(made.model, model);
  }
  EXPECT_TRUE(MakeCameraExif("", "").empty());
  MetadataFacts facts = DescribeMetadata(Camera());
  EXPECT_EQ(facts.icc_profile, "Test sRGB");
  EXPECT_EQ(facts.orientation, 6);
  EXPECT_EQ(DescribeMetadata({}).orientation, 1);
}

// A little-endian EXIF block whose IFD0 holds only the resolution: x and y as rationals and,
// unless 0, the unit.
std::vector<uint8_t> ResolutionExif(uint32_t num, uint32_t den, uint16_t unit) {
  const uint16_t entries = unit ? 3 : 2;
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, uint8_t(entries), 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t values = 8 + 2 + entries * 12 + 4;
  for (uint16_t tag : {uint16_t{0x011A}, uint16_t{0x011B}}) {
    put(tag, 2);
    put(5, 2);  // rational
    put(1, 4);
    put(values, 4);  // both point at the same value
  }
  if (unit) {
    put(0x0128, 2);
    put(3, 2);
    put(1, 4);
    put(unit, 4);
  }
  put(0, 4);
  put(num, 4);
  put(den, 4);
  return b;
}

// A camera's resolution is in EXIF only: taken when the file says none itself, in inches.
TEST(Metadata, ExifResolutionIsTakenWhenTheFileGivesNone) {
  struct Case {
    const char* what;
    uint32_t num, den;
    uint16_t unit;
    double dpi;  // 0: none taken
  };
  const Case cases[] = {
      {"300 per inch", 300, 1, 2, 300},   {"unit left out: inches", 72, 1, 0, 72},
      {"118 per cm", 118, 1, 3, 299.72},  {"aspect ratio only", 1, 1, 1, 0},
      {"zero denominator", 300, 0, 2, 0}, {"below one per inch", 1, 2, 2, 0},
  };
  for (const Case& c : cases) {
    ImageMetadata m;
    m.exif = ResolutionExif(c.num, c.den, c.unit);
    TakeExifResolution(m);
    EXPECT_NEAR(m.dpi_x, c.dpi, 0.01) << c.what;
    EXPECT_NEAR(m.dpi_y, c.dpi, 0.01) << c.what;
  }
  ImageMetadata jfif;  // a resolution the file gave is kept
  jfif.exif = ResolutionExif(300, 1, 2);
  jfif.dpi_x = jfif.dpi_y = 96;
  TakeExifResolution(jfif);
  EXPECT_EQ(jfif.dpi_x, 96);
}

TEST(Metadata, KeptByEveryFormatThatHoldsIt) {
  const ImageMetadata m = Camera();
  // A false flag means that the item is not compared for that format; the test does not claim it
  // is absent. metric marks formats whose resolution is stored per metre.
  struct Case {
    int format;
    bool exif, xmp, icc, texts, metric;
  };
  const Case cases[] = {
      {kFormatJpg, true, true, true, false, false},
      {kFormatPng, true, true, true, true, true},
      {kFormatTif, false, true, true, false, false},
      {kFormatBmp, false, false, true, false, true},  // the profile in a version-5 header
  };
  for (const Case& c : cases) {
    Image img = Picture();
    img.SetMetadata(m);
    img.SetJpegQuality(90);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(img.Encode(bytes, c.format)) << c.format << img.GetLastError();
    Image back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size())) << c.format << back.GetLastError();
    const ImageMetadata& got = back.GetMetadata();
    if (c.exif) {
      EXPECT_EQ(got.exif, m.exif) << c.format;
    }
    if (c.xmp) {
      EXPECT_EQ(got.xmp, m.xmp) << c.format;
    }
    if (c.icc) {
      EXPECT_EQ(got.icc, m.icc) << c.format;
    }
    if (c.texts) {
      EXPECT_EQ(got.texts, m.texts) << c.format;
    }
    // Resolution as read; per metre rounds to whole pixels per metre.
    double slack = c.metric ? 0.02 : 0.5;
    // 150 dpi is 5905.51 pixels per metre. Stored as 5906 it reads back as 150.012, within the
    // 0.02 allowed.
    EXPECT_NEAR(got.dpi_x, 300, slack) << c.format;
    EXPECT_NEAR(got.dpi_y, 150, slack) << c.format;
    if (c.format == kFormatTif) {  // the camera's name goes into the directory's own tags
      ExifFacts camera = ReadExifFacts(got.exif);
      EXPECT_EQ(camera.make, "Lorvessa");
      EXPECT_EQ(camera.model, "LX1");
      EXPECT_EQ(camera.orientation, 0);  // a TIFF is written upright
    }
    // Nothing of the pixels changes for it.
    if (c.format != kFormatJpg) {
      // The same picture without metadata goes through the same format, and the decoded pixel
      // buffers must match byte for byte. It is encoded without the quality setting that img was
      // given, which would matter to JPEG.
      Image plain = Picture();
      std::vector<uint8_t> plain_bytes;
      ASSERT_TRUE(plain.Encode(plain_bytes, c.format));
      Image plain_back;
      ASSERT_TRUE(plain_back.Decode(plain_bytes.data(), plain_bytes.size()));
      EXPECT_EQ(std::memcmp(back.GetBits(), plain_back.GetBits(), back.GetBufferSize()), 0);
    }
  }
}

// A keyword PNG does not allow (read from another writer's file) is mended or, when nothing
// is left of it, its text is dropped; the save goes through and the other texts stay.
TEST(Metadata, PngKeywordsOutsideTheRuleAreMendedAndTheOtherTextsKept) {
  const std::string long79(79, 'k');
  struct Case {
    std::string key, written;  // written empty: the text is left out
  };
  const Case cases[] = {
      {"", ""},
      {"\x01\x02", ""},
      {"Ti\x01tle", "Ti tle"},
      {"Tab\there", "Tab here"},
      {"  Two  spaces ", "Two spaces"},
      {"Caf\xE9", "Caf\xE9"},  // Latin-1, as the file had it
      {long79, long79},
      {long79 + "x", long79},
  };
  for (const Case& c : cases) {
    Image img = Picture();
    img.GetMetadata().texts = {{"Author", "Ann"}, {c.key, "middle"}, {"Comment", "last"}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(img.Encode(bytes, kFormatPng)) << img.GetLastError();
    Image back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size())) << back.GetLastError();
    std::vector<std::pair<std::string, std::string>> want = {{"Author", "Ann"}};
    if (!c.written.empty()) want.emplace_back(c.written, "middle");
    want.emplace_back("Comment", "last");
    EXPECT_EQ(back.GetMetadata().texts, want) << c.written;
  }
}

// Another writer's PNG chunks about colour and history, and an iTXt text's language, are read
// and written back by the next PNG save.
TEST(Metadata, PngAncillaryChunksAreKept) {
  Image src;
  ASSERT_TRUE(src.Load(DataFile("png/pil_ancillary.png"))) << src.GetLastError();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(src.Encode(bytes, kFormatPng));
  Image again;
  ASSERT_TRUE(again.Decode(bytes.data(), bytes.size()));
  const uint32_t chromaticities[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  const uint8_t bits[5] = {5, 6, 5, 6, 0};
  const uint16_t time[6] = {2024, 2, 29, 23, 59, 58};
  for (const Image* img : {&src, &again}) {
    const char* what = img == &src ? "read" : "written back";
    const ImageMetadata& m = img->GetMetadata();
    EXPECT_EQ(m.png.gamma, 45455u) << what;
    EXPECT_TRUE(m.png.has_chromaticities) << what;
    EXPECT_TRUE(std::equal(chromaticities, chromaticities + 8, m.png.chromaticities)) << what;
    EXPECT_TRUE(std::equal(bits, bits + 5, m.png.significant_bits)) << what;
    EXPECT_TRUE(m.png.has_background) << what;
    EXPECT_EQ(m.png.background, MakeRgb(10, 200, 30)) << what;
    EXPECT_TRUE(std::equal(time, time + 6, m.png.time)) << what;
    EXPECT_EQ(m.png.aspect_x, 2u) << what;
    EXPECT_EQ(m.png.aspect_y, 3u) << what;
    EXPECT_FALSE(m.HasResolution()) << what;
    using Texts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(m.texts, (Texts{{"Title", "Rose"}, {"Author", "Ann"}})) << what;
    ASSERT_EQ(m.png.text_languages.size(), 1u) << what;  // Author came in tEXt
    EXPECT_TRUE(m.png.text_languages[0].international) << what;
    EXPECT_EQ(m.png.text_languages[0].language, "de-CH") << what;
    EXPECT_EQ(m.png.text_languages[0].translated_keyword, "Titel") << what;
  }
}

TEST(Metadata, JpegQualityIsEstimatedFromTheTables) {
  // The values lie on both sides of 50, where libjpeg changes its formula for scaling the tables:
  // 5000 / q percent below, 200 - 2q percent from there on. Quality 10 gives 500 percent, 90 gives
  // 20.
  for (int q : {10, 35, 50, 75, 90, 97}) {
    Image img = Picture();
    img.SetJpegQuality(uint8_t(q));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(img.Encode(bytes, kFormatJpg));
    Image back;
    ASSERT_TRUE(back.Decode(bytes.data(), bytes.size()));
    EXPECT_EQ(back.GetMetadata().jpeg_quality, q);
  }
  // A PNG has no such tables, so the estimate stays 0.
  Image png;
  ASSERT_TRUE(png.Load(DataFile("png/im_rgb.png")));
  EXPECT_EQ(png.GetMetadata().jpeg_quality, 0);
}

// Follows the metadata through a change of depth and a copy, and checks that Destroy clears it.
// Camera() builds equal data on each call, so a fresh one serves as the reference.
TEST(Metadata, SurvivesTheOperationsThatRebuildTheImage) {
  Image img = Picture();
  img.SetMetadata(Camera());
  ASSERT_TRUE(img.DecreaseBpp(8, true));
  EXPECT_EQ(img.GetMetadata().icc, Camera().icc);
  Image copy;
  copy.Copy(img);
  EXPECT_EQ(copy.GetMetadata().xmp, Camera().xmp);
  copy.Destroy();
  EXPECT_TRUE(copy.GetMetadata().icc.empty());
}

}  // namespace
}  // namespace lorvessan
