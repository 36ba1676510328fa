/*
 * Recognises, reads and writes Sun raster files, whose header fields are all big-endian 32-bit
 * numbers. DecodeRas checks the header, takes the colour map, gets the stored rows either directly
 * or through UnpackRle, and then copies them into the picture from the bottom row number upwards
 * in reverse, as the file begins with the top row. Pixel data sizes come from the width, height
 * and depth; the header's length is read but not used. EncodeRas writes the uncompressed standard
 * type with the same row padding and colour map planes that DecodeRas reads.
 */
#include "image/codecs/ras.h"

#include <cstring>

#include "image/byte_reader.h"
#include "image/codec.h"

namespace lorvessan {

namespace {

constexpr uint32_t kMagic = 0x59A66A95;
constexpr size_t kHeaderSize = 32;
constexpr uint32_t kTypeOld = 0, kTypeStandard = 1, kTypeByteEncoded = 2, kTypeRgb = 3;
constexpr uint32_t kMapNone = 0, kMapRgb = 1, kMapRaw = 2;
constexpr uint8_t kEscape = 0x80;

// The seven fields after the magic, in file order; with the magic they make the 32 bytes of
// kHeaderSize.
struct RasHeader {
  uint32_t width = 0, height = 0, depth = 0, length = 0, type = 0, map_type = 0, map_length = 0;
};

// Unpacks byte-encoded data: 0x80 0 is a single 0x80, 0x80 n v is n + 1 copies of v, any other
// byte stands for itself. A run past the end of the image is an error.
bool UnpackRle(std::span<const uint8_t> in, std::vector<uint8_t>& px, CodecError& error) {
  ByteReader r(in);
  size_t done = 0;
  // Stops as soon as px is full, so bytes left in the input are ignored. px covers the whole
  // image, row padding included, and a run may therefore cross from one row into the next.
  while (done < px.size()) {
    uint8_t b;
    if (!r.U8(b)) return Fail(error, "truncated RLE data");
    if (b != kEscape) {
      px[done++] = b;
      continue;
    }
    uint8_t n;
    if (!r.U8(n)) return Fail(error, "truncated RLE data");
    if (n == 0) {
      px[done++] = kEscape;
      continue;
    }
    uint8_t v;
    if (!r.U8(v)) return Fail(error, "truncated RLE data");
    // Checked before the memset, and by subtraction so that nothing can overflow. The bytes 0x80 4
    // 7 write five sevens and need five free places.
    if (size_t{n} + 1 > px.size() - done) return Fail(error, "RLE run overruns the image");
    std::memset(px.data() + done, v, size_t{n} + 1);
    done += size_t{n} + 1;
  }
  return true;
}

}  // namespace

bool SniffRas(std::span<const uint8_t> head) {
  ByteReader r(head);
  uint32_t magic;
  // Only the magic is compared, but a whole header must be present.
  return head.size() >= kHeaderSize && r.U32BE(magic) && magic == kMagic;
}

bool DecodeRas(std::span<const uint8_t> data, Image& out, CodecError& error) {
  ByteReader r(data);
  uint32_t magic;
  RasHeader h;
  if (!r.U32BE(magic) || !r.U32BE(h.width) || !r.U32BE(h.height) || !r.U32BE(h.depth) ||
      !r.U32BE(h.length) || !r.U32BE(h.type) || !r.U32BE(h.map_type) || !r.U32BE(h.map_length))
    return Fail(error, "truncated header");
  if (magic != kMagic) return Fail(error, "not a Sun raster file");
  if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32)
    return Fail(error, "unsupported bit depth " + std::to_string(h.depth));
  if (h.type != kTypeOld && h.type != kTypeStandard && h.type != kTypeByteEncoded &&
      h.type != kTypeRgb)
    return Fail(error, "unsupported raster type " + std::to_string(h.type));
  if (h.map_type != kMapNone && h.map_type != kMapRgb && h.map_type != kMapRaw)
    return Fail(error, "unsupported colour map type");
  // 32-bit pixels become a 24-bit picture, their fourth byte being kept apart as possible alpha.
  const uint32_t bpp = h.depth <= 8 ? h.depth : 24;
  if (!CheckImageSize(h.width, h.height, bpp, error.why)) return false;

  std::span<const uint8_t> map;
  // Taken whatever the map type says, because the pixels start after these bytes. A raw map, or an
  // RGB map on a 24 or 32-bit file, is stepped over and otherwise ignored.
  if (!r.Take(h.map_length, map)) return Fail(error, "truncated colour map");
  std::vector<RGBQuad> palette;
  if (h.map_type == kMapRgb && h.depth <= 8) {
    // Three planes: every red, then every green, then every blue.
    const uint32_t entries = h.map_length / 3;
    // A map of 768 bytes has 256 entries, the most 8 bits can index. A one-bit picture needs
    // exactly two; an 8-bit one may have fewer than 256, which is why its pixels are checked
    // later.
    if (entries == 0 || entries > (1u << h.depth) || (h.depth == 1 && entries != 2))
      return Fail(error, "invalid colour map length");
    palette.resize(entries);
    for (uint32_t i = 0; i < entries; ++i)
      palette[i] = MakeRgb(map[i], map[entries + i], map[2 * entries + i]);
  }

  // Rows are padded to a multiple of 16 bits.
  const uint64_t row_bytes = (uint64_t{h.width} * h.depth + 15) / 16 * 2;
  const uint64_t total = row_bytes * h.height;
  std::vector<uint8_t> unpacked;
  std::span<const uint8_t> px;
  if (h.type == kTypeByteEncoded) {
    // Three bytes unpack to at most 256, which bounds what a short file can claim.
    if (total > uint64_t{r.Remaining()} * 86) return Fail(error, "truncated RLE data");
    unpacked.resize(size_t(total));
    if (!UnpackRle(r.Rest(), unpacked, error)) return false;
    px = unpacked;
  } else if (!r.Take(size_t(total), px)) {
    return Fail(error, "truncated image data");
  }

  Image img;
  if (!img.Create(h.width, h.height, bpp, kFormatRas)) return Fail(error, img.GetLastError());
  if (h.depth == 1 && palette.empty()) {
    img.SetPalette({MakeRgb(255, 255, 255), MakeRgb(0, 0, 0)});  // 1 is black
  } else if (!palette.empty()) {
    img.SetPalette(palette);
  }
  // The other types store blue first, which is already the library's order; this one stores red
  // first and needs the swap.
  const bool rgb_order = h.type == kTypeRgb;
  std::vector<uint8_t> alpha;
  if (h.depth == 32) alpha.assign(size_t(h.width) * h.height, 0);
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint32_t y = h.height - 1 - row;
    const uint8_t* src = px.data() + size_t(row * row_bytes);
    uint8_t* dst = img.GetBits(y);
    if (h.depth <= 8) {
      // Copies only the bytes that hold pixels: a one-bit row of 17 pixels is 4 bytes in the file,
      // but 3 are copied.
      std::memcpy(dst, src, size_t((uint64_t{h.width} * h.depth + 7) / 8));
      if (!palette.empty() && h.depth == 8) {
        for (uint32_t x = 0; x < h.width; ++x)
          if (src[x] >= palette.size()) return Fail(error, "colour map index out of range");
      }
      continue;
    }
    const uint32_t step = h.depth / 8;
    for (uint32_t x = 0; x < h.width; ++x) {
      // 32-bit pixels lead with a byte that is padding or, when set, alpha.
      const uint8_t* p = src + size_t(x) * step + (step == 4 ? 1 : 0);
      dst[3 * x] = rgb_order ? p[2] : p[0];
      dst[3 * x + 1] = p[1];
      dst[3 * x + 2] = rgb_order ? p[0] : p[2];
      // Indexed by y, not row, so that the alpha runs bottom up like the picture.
      if (step == 4) alpha[size_t(y) * h.width + x] = src[size_t(x) * 4];
    }
  }
  AdoptAlphaUnlessZero(img, alpha);
  out = std::move(img);
  return true;
}

bool EncodeRas(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  const bool indexed = img.GetBpp() <= 8;
  const uint32_t depth = indexed ? 8 : 24;
  const uint32_t colors = indexed ? img.GetNumColors() : 0;
  const uint64_t row_bytes = (uint64_t{width} * depth + 15) / 16 * 2;
  const uint64_t length = row_bytes * height;
  // The sum is made in 64 bits and tested first, since the length is written below as a 32-bit
  // field.
  if (kHeaderSize + 3 * uint64_t{colors} + length > 0xFFFFFFFFull)
    return Fail(error, "image too large for a Sun raster file");
  out.clear();
  out.reserve(size_t(kHeaderSize + 3 * colors + length));
  PutU32BE(out, kMagic);
  PutU32BE(out, width);
  PutU32BE(out, height);
  PutU32BE(out, depth);
  PutU32BE(out, uint32_t(length));
  PutU32BE(out, kTypeStandard);
  PutU32BE(out, colors ? kMapRgb : kMapNone);
  PutU32BE(out, 3 * colors);
  for (int channel = 2; channel >= 0; --channel)  // the red plane first
    for (uint32_t i = 0; i < colors; ++i) {
      RGBQuad c = img.GetPaletteColor(i);
      out.push_back(channel == 2 ? c.rgbRed : channel == 1 ? c.rgbGreen : c.rgbBlue);
    }
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    const uint8_t* src = img.GetBits(y);
    const size_t start = out.size();
    if (indexed) {
      // One byte a pixel whatever the image's own indexed depth, to match the depth of 8 in the
      // header.
      for (uint32_t x = 0; x < width; ++x) out.push_back(img.GetPixelIndex(int32_t(x), int32_t(y)));
    } else {
      out.insert(out.end(), src, src + size_t(width) * 3);  // blue, green, red
    }
    // Pads the row with zeros to the 16-bit boundary: 9 bytes of three 24-bit pixels grow to 10.
    out.resize(start + size_t(row_bytes), 0);
  }
  return true;
}

}  // namespace lorvessan
