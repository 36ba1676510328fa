// Broken input for the ICO, TGA, PCX, WBMP, WMF, PNM and Sun raster decoders: every case gives
// an empty, invalid image and an error naming the format, never a crash or a huge allocation.
#include <gtest/gtest.h>

#include <functional>

#include "image/codec.h"
#include "image/image.h"
#include "small_formats_util.h"

namespace lorvessan::small_formats {
namespace {

using Bytes = std::vector<uint8_t>;

// Tests that seven decoders refuse damaged files in an orderly way. Each row of kCases pairs a
// function that makes a broken file with the error expected from it. Most start from a valid file
// written by our own encoder, then cut it or overwrite a header field at a fixed offset, so the
// file is wrong in one chosen respect; the others are spelled out byte by byte. One parameterised
// test runs the whole table, and a last test decodes every shorter prefix of seven valid files.
Bytes Encoded(Source s, int format) {
  Bytes out;
  EXPECT_TRUE(MakeSource(s).Encode(out, format));
  return out;
}

// Overwrites two bytes in place, low byte first; the vector must already reach at + 2, since
// nothing here grows it.
void Put16LE(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32LE(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// The high byte goes first, as Sun raster headers store their numbers.
void Put32BE(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Takes its own copy, so the caller's bytes stay whole. A keep above the size would pad with zeros
// instead of cutting.
Bytes Cut(Bytes b, size_t keep) {
  b.resize(keep);
  return b;
}

// An 18-byte Targa header followed by `body`.
Bytes Tga(uint8_t type, uint8_t depth, uint16_t w, uint16_t h, const Bytes& body,
          uint16_t map_len = 0) {
  // A nonzero map_len also sets the colour map flag and 24-bit entries, so the body must then
  // begin with map_len * 3 bytes of map before any pixels.
  Bytes b(18 + body.size(), 0);
  b[1] = map_len ? 1 : 0;
  b[2] = type;
  Put16LE(b, 5, map_len);
  b[7] = map_len ? 24 : 0;
  Put16LE(b, 12, w);
  Put16LE(b, 14, h);
  b[16] = depth;
  std::copy(body.begin(), body.end(), b.begin() + 18);
  return b;
}

struct Broken {
  const char* name;
  int format;
  // A function rather than ready bytes, so the encoders run inside the test and not while the
  // static table is being set up.
  std::function<Bytes()> make;
  const char* error;  // expected last error, or only its "<FORMAT>: " prefix
};

const Broken kCases[] = {
    // ICO
    {"ico_truncated", kFormatIco,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatIco);
       return Cut(b, b.size() / 2);
     },
     "ICO: "},
    {"ico_wrong_magic", kFormatIco,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatIco);
       // The type field at byte 2 is 1 for icons; 7 is no known kind.
       b[2] = 7;
       return b;
     },
     "ICO: not an icon file"},
    {"ico_no_images", kFormatIco, [] { return Bytes{0, 0, 1, 0, 0, 0}; },
     "ICO: the icon holds no images"},
    {"ico_entry_beyond_file", kFormatIco,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatIco);
       // Offset 18 is the first directory entry's data offset: 6 header bytes plus 12 into the
       // entry.
       Put32LE(b, 18, 0x7FFFFFF0);
       return b;
     },
     "ICO: image data beyond end of file"},
    {"ico_huge", kFormatIco,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatIco);
       // The bitmap header starts at 22, with its width 4 and its height 8 bytes in. An icon's
       // height counts picture and mask together, hence an even number.
       Put32LE(b, 22 + 4, 0x7FFFFFF);
       Put32LE(b, 22 + 8, 0x7FFFFFFE);
       return b;
     },
     "ICO: "},
    {"ico_colour_count", kFormatIco,
     [] {
       auto b = Encoded(Source::kIndexed4, kFormatIco);
       // The colour count stands 32 bytes into the bitmap header. Four bits can address 16
       // colours, so 17 is the first count too many.
       Put32LE(b, 22 + 32, 17);
       return b;
     },
     "ICO: bitmap colour count out of range"},
    // TGA
    {"tga_truncated_pixels", kFormatTga, [] { return Tga(2, 24, 4, 4, Bytes(20, 1)); },
     "TGA: truncated pixel data"},
    {"tga_short_header", kFormatTga,
     [] {
       return Bytes{0, 0, 2, 0, 0};
     },
     "TGA: truncated header"},
    {"tga_bad_type", kFormatTga, [] { return Tga(5, 24, 1, 1, Bytes(3, 0)); },
     "TGA: unsupported image type"},
    {"tga_bad_depth", kFormatTga, [] { return Tga(2, 20, 1, 1, Bytes(3, 0)); },
     "TGA: unsupported bit depth"},
    {"tga_huge", kFormatTga, [] { return Tga(2, 24, 65535, 65535, Bytes(30, 0)); }, "TGA: "},
    {"tga_index_out_of_range", kFormatTga,
     [] {
       // Two map entries, (0,0,0) and (9,9,9), then the pixels 0 and 2. Valid indexes are 0 and 1,
       // so the second pixel is out of range.
       return Tga(1, 8, 2, 1, Bytes{0, 0, 0, 9, 9, 9, 0, 2}, 2);
     },
     "TGA: colour map index out of range"},
    {"tga_rle_overrun", kFormatTga,
     [] {
       // 0x84 has the run bit set and a count of 4 + 1 = 5 pixels, one more than the 2 by 2 image
       // holds.
       return Tga(10, 24, 2, 2, Bytes{0x84, 1, 2, 3});
     },
     "TGA: RLE packet overruns the image"},
    {"tga_rle_truncated", kFormatTga,
     [] {
       // Each 0xFF packet is a run of 128 pixels, so the data stops after 256 of the 40000 due.
       return Tga(10, 24, 200, 200, Bytes{0xFF, 1, 2, 3, 0xFF, 1, 2, 3});
     },
     "TGA: truncated RLE data"},
    {"tga_truncated_map", kFormatTga,
     [] {
       // The header promises 200 entries of 3 bytes, 600 in all, and only 3 bytes follow.
       return Tga(1, 8, 2, 1, Bytes{1, 2, 3}, 200);
     },
     "TGA: truncated colour map"},
    // PCX
    {"pcx_truncated", kFormatPcx,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatPcx);
       // Keeps the 128-byte header whole and 20 bytes of the packed lines, so the fault shows only
       // while unpacking.
       return Cut(b, 128 + 20);
     },
     "PCX: truncated image data"},
    {"pcx_wrong_magic", kFormatPcx,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatPcx);
       b[0] = 0x0B;
       return b;
     },
     "PCX: not a PCX file"},
    {"pcx_short_header", kFormatPcx, [] { return Cut(Encoded(Source::kRgb24, kFormatPcx), 100); },
     "PCX: not a PCX file"},
    {"pcx_huge", kFormatPcx,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatPcx);
       // Bytes 8 and 10 hold the last column and last row, and 66 the bytes per line.
       Put16LE(b, 8, 65535);
       Put16LE(b, 10, 65535);
       Put16LE(b, 66, 65535);
       return b;
     },
     "PCX: "},
    {"pcx_short_scanline", kFormatPcx,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatPcx);
       Put16LE(b, 66, 2);
       return b;
     },
     "PCX: scanline shorter than the image width"},
    {"pcx_rle_overrun", kFormatPcx,
     [] {
       auto b = Cut(Encoded(Source::kIndexed8, kFormatPcx), 128);
       Put16LE(b, 8, 0);
       Put16LE(b, 10, 0);
       Put16LE(b, 66, 2);  // one pixel, two-byte lines
       // The two top bits mark a run and the low six give its length: 0xFF & 0x3F = 63, against
       // two bytes of room.
       b.push_back(0xFF);
       b.push_back(7);  // a run of 63 bytes
       return b;
     },
     "PCX: RLE run overruns the image"},
    // Found by fuzzing: no planes meant empty scanlines, so nothing bounded the work per byte.
    {"pcx_zero_planes", kFormatPcx,
     [] {
       auto b = Encoded(Source::kMono, kFormatPcx);
       // Byte 3 is the bits per pixel and byte 65 the number of planes; both appear in the
       // expected message.
       b[3] = 1;
       b[65] = 0;
       return b;
     },
     "PCX: unsupported layout of 1 bits in 0 planes"},
    {"pcx_bad_layout", kFormatPcx,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatPcx);
       b[65] = 2;
       return b;
     },
     "PCX: unsupported layout of 8 bits in 2 planes"},
    // WBMP
    {"wbmp_truncated", kFormatWbmp,
     [] {
       auto b = Encoded(Source::kMono, kFormatWbmp);
       return Cut(b, b.size() - 1);
     },
     "WBMP: truncated image data"},
    {"wbmp_wrong_type", kFormatWbmp,
     [] {
       auto b = Encoded(Source::kMono, kFormatWbmp);
       // The first byte is the WBMP type, and only type 0 is accepted.
       b[0] = 2;
       return b;
     },
     "WBMP: not a type 0 wireless bitmap"},
    {"wbmp_huge", kFormatWbmp,
     [] { return Bytes{0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0}; },
     "WBMP: "},
    {"wbmp_endless_number", kFormatWbmp,
     [] { return Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; },
     "WBMP: not a type 0 wireless bitmap"},
    // WMF
    {"wmf_truncated", kFormatWmf,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatWmf);
       return Cut(b, b.size() / 2);
     },
     "WMF: record size out of range"},
    {"wmf_wrong_magic", kFormatWmf,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatWmf);
       b[0] ^= 1;
       return b;
     },
     "WMF: not a placeable metafile"},
    {"wmf_no_bitmap", kFormatWmf,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatWmf);
       // Placeable header 22, metafile header 18, then 20 bytes of records before the one with the
       // bitmap. Cutting between records makes the missing bitmap the fault, not a bad record
       // size.
       return Cut(b, 22 + 18 + 20);
     },
     "WMF: the metafile holds no bitmap"},
    {"wmf_tiny_record", kFormatWmf,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatWmf);
       // Offset 40 is the size of the first record, counted in 16-bit words. A record's own size
       // and function fields take 3 words, so 1 is impossible.
       Put32LE(b, 40, 1);
       return b;
     },
     "WMF: record size out of range"},
    {"wmf_huge", kFormatWmf,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatWmf);
       // The bitmap record starts at 60; its 6-byte head and 11 parameter words (22 bytes) put the
       // bitmap header 28 bytes further on, at 88.
       size_t dib = 22 + 18 + 20 + 28;
       Put32LE(b, dib + 4, 0x7FFFFFF);
       Put32LE(b, dib + 8, 0x7FFFFFF);
       return b;
     },
     "WMF: "},
    {"wmf_truncated_dib", kFormatWmf,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatWmf);
       size_t rec = 22 + 18 + 20;
       // Counted in words: 3 of record head, 11 of parameters and 30 for the bitmap. Those 30
       // words are 60 bytes, which leaves 20 after a 40-byte bitmap header.
       Put32LE(b, rec, 3 + 11 + 30);
       return b;
     },
     "WMF: "},
    // PNM
    {"pnm_truncated", kFormatPnm,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatPnm);
       return Cut(b, b.size() - 1);
     },
     "PNM: truncated image data"},
    {"pnm_wrong_magic", kFormatPnm, [] { return Text("P9\n1 1\n255\n\x01"); },
     "PNM: not a PBM, PGM or PPM file"},
    {"pnm_huge", kFormatPnm, [] { return Text("P6\n4000000000 4000000000\n255\n\x01\x02\x03"); },
     "PNM: "},
    {"pnm_size_overflow", kFormatPnm, [] { return Text("P5\n99999999999999999999 1\n255\n\x01"); },
     "PNM: invalid image size"},
    {"pnm_maxval_zero", kFormatPnm, [] { return Text("P5\n1 1\n0\n\x01"); },
     "PNM: maximum value out of range"},
    {"pnm_maxval_too_big", kFormatPnm, [] { return Text("P5\n1 1\n65536\n\x01\x01"); },
     "PNM: maximum value out of range"},
    {"pnm_ascii_short", kFormatPnm, [] { return Text("P2\n3 1\n255\n1 2   "); },
     "PNM: invalid or missing sample in ASCII data"},
    {"pnm_ascii_garbage", kFormatPnm, [] { return Text("P3\n1 1\n255\n1 x 3\n"); },
     "PNM: invalid or missing sample in ASCII data"},
    {"pnm_pbm_digit", kFormatPnm, [] { return Text("P1\n2 1\n1 2\n"); },
     "PNM: invalid or missing sample in ASCII data"},
    // RAS
    {"ras_truncated", kFormatRas,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatRas);
       return Cut(b, b.size() - 1);
     },
     "RAS: truncated image data"},
    {"ras_wrong_magic", kFormatRas,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatRas);
       b[0] = 0;
       return b;
     },
     "RAS: not a Sun raster file"},
    {"ras_huge", kFormatRas,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatRas);
       // Width and height of 268435455 each: their product needs 56 bits, so a 32-bit size
       // calculation would wrap.
       Put32BE(b, 4, 0xFFFFFFF);
       Put32BE(b, 8, 0xFFFFFFF);
       return b;
     },
     "RAS: "},
    {"ras_bad_depth", kFormatRas,
     [] {
       auto b = Encoded(Source::kRgb24, kFormatRas);
       Put32BE(b, 12, 16);
       return b;
     },
     "RAS: unsupported bit depth 16"},
    {"ras_index_out_of_range", kFormatRas,
     [] {
       auto b = Encoded(Source::kIndexed8, kFormatRas);
       Put32BE(b, 28, 3 * 8);  // shrink the colour map to 8 entries; the pixels still use 35
       // Removes the other 744 bytes of the 768-byte map, so the pixels directly follow the 24
       // kept. Otherwise the leftover map bytes would be read as pixels.
       b.erase(b.begin() + 32 + 24, b.begin() + 32 + 768);
       return b;
     },
     "RAS: colour map index out of range"},
    {"ras_map_too_long", kFormatRas,
     [] {
       auto b = Encoded(Source::kIndexed8, kFormatRas);
       Put32BE(b, 28, 0x7FFFFFFF);
       return b;
     },
     "RAS: truncated colour map"},
    {"ras_rle_overrun", kFormatRas,
     [] {
       Bytes b(32, 0);
       // A header by hand: magic, width 2, height 1, depth 8 and, at offset 20, type 2 for
       // run-length data. The map length at 28 stays zero.
       Put32BE(b, 0, 0x59A66A95);
       Put32BE(b, 4, 2);
       Put32BE(b, 8, 1);
       Put32BE(b, 12, 8);
       Put32BE(b, 20, 2);
       b.insert(b.end(), {0x80, 0x10, 0x05});  // 17 bytes for a 2-byte image
       return b;
     },
     "RAS: RLE run overruns the image"},
    {"ras_rle_truncated", kFormatRas,
     [] {
       Bytes b(32, 0);
       Put32BE(b, 0, 0x59A66A95);
       Put32BE(b, 4, 64);
       Put32BE(b, 8, 64);
       Put32BE(b, 12, 8);
       Put32BE(b, 20, 2);
       // The first three bytes unpack to 0xFF + 1 = 256 of the 4096 bytes due; the last 0x80 opens
       // a run whose count is missing.
       b.insert(b.end(), {0x80, 0xFF, 0x05, 0x80});
       return b;
     },
     "RAS: truncated RLE data"},
};

class SmallFormatBroken : public ::testing::TestWithParam<Broken> {};

TEST_P(SmallFormatBroken, GivesAnInvalidImageAndAnError) {
  const Broken& c = GetParam();
  const Bytes data = c.make();
  Image img;
  img.Create(3, 3, 24);  // a broken file must also clear what was there
  // Names the format, so the decoder under test gets the bytes even when their magic is spoiled.
  EXPECT_FALSE(img.Decode(data.data(), data.size(), c.format));
  EXPECT_FALSE(img.IsValid());
  EXPECT_EQ(img.GetWidth(), 0u);
  const std::string expected = c.error;
  // A trailing space marks an entry that gives only the prefix: the message must start with it and
  // say something more. Any other entry must match in full, so a new row's text must be exact.
  if (expected.back() == ' ') {
    EXPECT_EQ(img.GetLastError().rfind(expected, 0), 0u) << img.GetLastError();
    EXPECT_GT(img.GetLastError().size(), expected.size());
  } else {
    EXPECT_EQ(img.GetLastError(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallFormatBroken, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Broken>& info) {
                           // The name becomes part of the test's name, so it must be unique in the
                           // table and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Every prefix of a valid file is refused or decoded, never read past its end.
TEST(SmallFormatBroken, EveryTruncationOfAValidFileIsSafe) {
  const std::pair<int, Source> files[] = {
      {kFormatIco, Source::kRgba32},  {kFormatTga, Source::kIndexed8}, {kFormatPcx, Source::kRgb24},
      {kFormatWbmp, Source::kMono},   {kFormatWmf, Source::kIndexed4}, {kFormatPnm, Source::kRgb24},
      {kFormatRas, Source::kIndexed8}};
  for (const auto& [format, source] : files) {
    const Bytes full = Encoded(source, format);
    // Starts at the empty input and stops one byte short of the full file.
    for (size_t n = 0; n < full.size(); ++n) {
      Image img;
      // Success is allowed, since a prefix may still hold all a decoder needs; only a refusal must
      // leave the image invalid and give a reason.
      if (!img.Decode(full.data(), n, format)) {
        EXPECT_FALSE(img.IsValid());
        EXPECT_FALSE(img.GetLastError().empty()) << format << " at " << n;
      }
    }
  }
}

}  // namespace
}  // namespace lorvessan::small_formats
