/*
 * Reads and writes bitmaps that start directly at the info header, without the file header a
 * bitmap file has. Decoding takes two steps: ReadDibLayout works out where the pixel rows begin,
 * and DecodeDib uses that offset to build a complete bitmap file in memory for DecodeBmp. Encoding
 * goes the other way, producing a whole file and cutting off its file header.
 */
#include "image/codecs/dib.h"

#include <cstring>

#include "image/byte_reader.h"
#include "image/codecs/bmp.h"

namespace lorvessan {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kV5Size = 124;
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// Does no bounds check: at + 4 must not exceed the size. ReadDibLayout first requires 124 bytes,
// and its furthest read ends at byte 120.
uint32_t Le32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}

}  // namespace

// Works on a local copy and assigns layout only at the end, so a failure leaves the caller's value
// unchanged.
bool ReadDibLayout(std::span<const uint8_t> dib, DibLayout& layout, CodecError& error) {
  ByteReader r(dib);
  DibLayout l;
  uint32_t colors_used = 0;
  if (!r.U32LE(l.header_size)) return Fail(error, "truncated bitmap header");
  if (l.header_size == 12) {
    uint16_t w, h, planes;
    if (!r.U16LE(w) || !r.U16LE(h) || !r.U16LE(planes) || !r.U16LE(l.bpp))
      return Fail(error, "truncated bitmap header");
    l.width = w;
    l.height = h;
  } else if (l.header_size == 16) {  // OS/2 2.x header cut short
    uint16_t planes;
    if (!r.I32LE(l.width) || !r.I32LE(l.height) || !r.U16LE(planes) || !r.U16LE(l.bpp))
      return Fail(error, "truncated bitmap header");
  } else if (l.header_size >= 40 && l.header_size <= 1024) {
    uint16_t planes;
    uint32_t image_size, xppm, yppm;
    if (!r.I32LE(l.width) || !r.I32LE(l.height) || !r.U16LE(planes) || !r.U16LE(l.bpp) ||
        !r.U32LE(l.compression) || !r.U32LE(image_size) || !r.U32LE(xppm) || !r.U32LE(yppm) ||
        !r.U32LE(colors_used))
      return Fail(error, "truncated bitmap header");
  } else {
    return Fail(error, "unsupported bitmap header");
  }
  if (l.width <= 0 || l.height == 0 || l.height == INT32_MIN)
    return Fail(error, "invalid bitmap size");
  switch (l.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return Fail(error, "unsupported bitmap bit depth");
  }
  // The count decides where the rows start, so one that is too high is refused rather than clamped
  // as ReadPalette does. Zero means a full table at 8 bits or less, such as 16 entries at 4 bits.
  // Deeper bitmaps may also carry a table, which has to be skipped.
  uint64_t entries = 0;
  if (l.bpp <= 8) {
    if (colors_used > (1u << l.bpp)) return Fail(error, "bitmap colour count out of range");
    entries = colors_used ? colors_used : (1u << l.bpp);
  } else if (colors_used > 256) {
    return Fail(error, "bitmap colour count out of range");
  } else {
    entries = colors_used;
  }
  // Only a 40-byte header has its three or four 32-bit masks after it; larger headers hold them
  // inside their own size.
  uint64_t masks = 0;
  if (l.header_size == 40 && l.compression == kBiBitfields) masks = 12;
  if (l.header_size == 40 && l.compression == kBiAlphaBitfields) masks = 16;
  // An 8-bit bitmap with a 40-byte header and no colour count gives 40 + 0 + 256 * 4 = 1064; a
  // 1-bit one with a 12-byte header gives 12 + 2 * 3 = 18.
  l.pixel_offset = uint64_t{l.header_size} + masks + entries * (l.header_size == 12 ? 3 : 4);
  // Files we wrote before put an embedded profile between the colour table and the rows; a
  // profile elsewhere (after the rows, as other writers place it) leaves the rows in place.
  if (l.header_size >= kV5Size && dib.size() >= kV5Size && Le32(dib, 56) == kProfileEmbedded &&
      Le32(dib, 112) == l.pixel_offset)
    l.pixel_offset += Le32(dib, 116);
  uint64_t rows = uint64_t(l.height < 0 ? -int64_t{l.height} : int64_t{l.height});
  // This is the uncompressed size, even for RLE data, and it is not compared with the buffer here.
  l.pixel_bytes = Image::RowStride(uint64_t(l.width), l.bpp) * rows;
  // Tested after any profile length is added. The sum is 64-bit, so a huge length cannot wrap and
  // slip through.
  if (l.pixel_offset > dib.size()) return Fail(error, "truncated colour table");
  layout = l;
  return true;
}

// The height argument replaces the header's own, in the copy only, so a caller can decode a
// different number of rows. The layout must come from ReadDibLayout on the same bytes.
bool DecodeDib(std::span<const uint8_t> dib, const DibLayout& layout, int32_t height, Image& out,
               CodecError& error) {
  // A bitmap file is the DIB behind a 14-byte header naming where the pixels start.
  std::vector<uint8_t> file;
  file.reserve(kFileHeaderSize + dib.size());
  file.push_back('B');
  file.push_back('M');
  PutU32LE(file, uint32_t(kFileHeaderSize + dib.size()));
  PutU32LE(file, 0);
  // File offsets count from the file header, so a layout offset of 1064 is stored as 1078.
  PutU32LE(file, uint32_t(kFileHeaderSize + layout.pixel_offset));
  file.insert(file.end(), dib.begin(), dib.end());
  // Height follows the 4-byte size and the width: at offset 8 where width has 32 bits, at offset 6
  // in the 12-byte header, where both have 16 bits and only the low half of height is stored.
  if (layout.header_size >= 16) {
    uint8_t* field = file.data() + kFileHeaderSize + 8;
    uint32_t h = uint32_t(height);
    for (int i = 0; i < 4; ++i) field[i] = uint8_t(h >> (8 * i));
  } else {
    uint8_t* field = file.data() + kFileHeaderSize + 6;
    field[0] = uint8_t(height);
    field[1] = uint8_t(uint32_t(height) >> 8);
  }
  return DecodeBmp(file, out, error);
}

bool EncodeDib(const Image& img, const BmpWriteOptions& options, std::vector<uint8_t>& out,
               CodecError& error) {
  std::vector<uint8_t> file;
  if (!EncodeBmpWith(img, options, file, error)) return false;
  // A profile offset written by EncodeBmpWith counts from the info header, so it stays correct
  // once these 14 bytes are gone.
  out.assign(file.begin() + kFileHeaderSize, file.end());
  return true;
}

}  // namespace lorvessan
