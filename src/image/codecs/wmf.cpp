#include "image/codecs/wmf.h"

#include "image/byte_reader.h"
#include "image/codec.h"
#include "image/codecs/dib.h"

namespace lorvessan {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kMetaHeaderSize = 18;
constexpr uint16_t kMetaEof = 0x0000;
constexpr uint16_t kMetaSetWindowOrg = 0x020B;
constexpr uint16_t kMetaSetWindowExt = 0x020C;
constexpr uint16_t kMetaDibBitBlt = 0x0940;
constexpr uint16_t kMetaDibStretchBlt = 0x0B41;
constexpr uint16_t kMetaStretchDib = 0x0F43;
constexpr uint16_t kMetaSetDibToDev = 0x0D33;
constexpr uint32_t kSrcCopy = 0x00CC0020;

// Bytes of the parameters that come before the bitmap in each bitmap record.
size_t BitmapParamBytes(uint16_t function) {
  switch (function) {
    case kMetaStretchDib:
      return 4 + 2 + 8 * 2;  // raster op, colour usage, eight coordinates
    case kMetaDibStretchBlt:
      return 4 + 8 * 2;  // raster op, eight coordinates
    case kMetaDibBitBlt:
      return 4 + 6 * 2;  // raster op, six coordinates
    case kMetaSetDibToDev:
      return 9 * 2;  // colour usage, scan count and first scan, six coordinates
    default:
      return 0;
  }
}

// XORs the ten little-endian words ahead of the checksum field. The header must already hold 20
// bytes, which is the case when EncodeWmf calls this.
uint16_t PlaceableChecksum(const std::vector<uint8_t>& header) {
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < 20; i += 2) sum ^= uint16_t(header[i] | (header[i + 1] << 8));
  return sum;
}

void PutRecord(std::vector<uint8_t>& out, uint16_t function,
               std::initializer_list<uint16_t> params) {
  PutU32LE(out, uint32_t(3 + params.size()));
  PutU16LE(out, function);
  for (uint16_t p : params) PutU16LE(out, p);
}

}  // namespace

bool SniffWmf(std::span<const uint8_t> head) {
  ByteReader r(head);
  uint32_t key;
  return head.size() >= kPlaceableSize + kMetaHeaderSize && r.U32LE(key) && key == kPlaceableKey;
}

bool DecodeWmf(std::span<const uint8_t> data, Image& out, CodecError& error) {
  ByteReader r(data);
  uint32_t key;
  if (!r.U32LE(key)) return Fail(error, "truncated header");
  if (key != kPlaceableKey) return Fail(error, "not a placeable metafile");
  uint16_t type, header_words;
  // Jumps from the key straight to the metafile header at byte 22; the picture's box and
  // resolution in between do not affect the decoded bitmap.
  if (!r.Seek(kPlaceableSize) || !r.U16LE(type) || !r.U16LE(header_words))
    return Fail(error, "truncated metafile header");
  if ((type != 1 && type != 2) || header_words != kMetaHeaderSize / 2)
    return Fail(error, "invalid metafile header");
  if (!r.Seek(kPlaceableSize + kMetaHeaderSize)) return Fail(error, "truncated metafile header");

  // Every record is at least three words long, so the walk always moves on.
  for (;;) {
    const size_t start = r.Pos();
    uint32_t words;
    uint16_t function;
    // Running out of bytes ends the walk like an end record does, and both lead to the "no bitmap"
    // error below.
    if (!r.U32LE(words) || !r.U16LE(function)) break;
    // Doubling in 64 bits cannot wrap, and the bound keeps the subspan and the seek below inside
    // the data.
    if (words < 3 || uint64_t{words} * 2 > data.size() - start)
      return Fail(error, "record size out of range");
    if (function == kMetaEof) break;
    const size_t params = BitmapParamBytes(function);
    const size_t record_bytes = size_t{words} * 2;
    // DIBStretchBlt and DIBBitBlt also exist without a bitmap, as plain raster operations.
    if (params != 0 && record_bytes > 6 + params + 4) {
      // The DIB follows six bytes of size and function plus the parameters: for StretchDIB that is
      // 6 + 22, so byte 28 of the record.
      std::span<const uint8_t> dib = data.subspan(start + 6 + params, record_bytes - 6 - params);
      DibLayout layout;
      if (!ReadDibLayout(dib, layout, error)) return false;
      // The size limit is applied before DecodeDib runs. A negative height is widened before it is
      // negated, and depths above 8 are counted as 24, the deepest an Image stores.
      if (!CheckImageSize(uint64_t(layout.width),
                          uint64_t(layout.height < 0 ? -int64_t{layout.height} : layout.height),
                          layout.bpp <= 8 ? layout.bpp : 24, error.why))
        return false;
      return DecodeDib(dib, layout, layout.height, out, error);
    }
    r.Seek(start + record_bytes);
  }
  return Fail(error, "the metafile holds no bitmap");
}

bool EncodeWmf(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  if (width > 0x7FFF || height > 0x7FFF)
    return Fail(error, "image too large for a metafile (at most 32767 x 32767 pixels)");
  std::vector<uint8_t> dib;
  // The alpha byte stays unnamed: metafile players draw the colour only.
  if (!EncodeDib(img, BmpWriteOptions{.alpha_mask = false}, dib, error)) return false;
  if (dib.size() % 2) dib.push_back(0);  // records count words; a profile may be of odd length
  const uint64_t stretch_words = (6 + BitmapParamBytes(kMetaStretchDib) + dib.size()) / 2;
  const uint64_t total_words = (kMetaHeaderSize + 2 * 10 + 6) / 2 + stretch_words;
  if (kPlaceableSize + total_words * 2 > 0xFFFFFFFFull)
    return Fail(error, "image too large for a metafile");
  const uint16_t w = uint16_t(width), h = uint16_t(height);

  // Placeable header: the picture's box in logical units, at 96 units an inch.
  out.clear();
  PutU32LE(out, kPlaceableKey);
  PutU16LE(out, 0);
  PutU16LE(out, 0);
  PutU16LE(out, 0);
  PutU16LE(out, w);
  PutU16LE(out, h);
  PutU16LE(out, 96);
  PutU32LE(out, 0);
  PutU16LE(out, PlaceableChecksum(out));

  PutU16LE(out, 1);  // memory metafile
  PutU16LE(out, kMetaHeaderSize / 2);
  PutU16LE(out, 0x0300);
  PutU32LE(out, uint32_t(total_words));
  PutU16LE(out, 0);  // no objects
  PutU32LE(out, uint32_t(stretch_words));
  PutU16LE(out, 0);

  // Parameters of a record are stored last first: y before x, height before width.
  PutRecord(out, kMetaSetWindowOrg, {0, 0});
  PutRecord(out, kMetaSetWindowExt, {h, w});
  PutU32LE(out, uint32_t(stretch_words));
  PutU16LE(out, kMetaStretchDib);
  PutU32LE(out, kSrcCopy);
  PutU16LE(out, 0);  // colour table holds RGB values
  for (uint16_t v : {h, w, uint16_t(0), uint16_t(0), h, w, uint16_t(0), uint16_t(0)})
    PutU16LE(out, v);
  out.insert(out.end(), dib.begin(), dib.end());
  PutRecord(out, kMetaEof, {});
  return true;
}

}  // namespace lorvessan
