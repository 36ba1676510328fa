#include "image/codecs/wbmp.h"

#include <cstring>

#include "image/byte_reader.h"
#include "image/codec.h"

namespace lorvessan {

namespace {

// A multi-byte integer: seven bits a byte, most significant first, high bit set on all but
// the last byte. Values that do not fit 32 bits are refused.
bool ReadMultiByte(ByteReader& r, uint32_t& value) {
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) {
    uint8_t b;
    if (!r.U8(b)) return false;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      if (v > 0xFFFFFFFFull) return false;
      value = uint32_t(v);
      return true;
    }
  }
  return false;
}

void PutMultiByte(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n-- > 0) out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

struct WbmpHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t data_offset = 0;
};

bool ParseHeader(std::span<const uint8_t> data, WbmpHeader& h) {
  ByteReader r(data);
  uint32_t type;
  uint8_t fix_header;
  if (!ReadMultiByte(r, type) || type != 0 || !r.U8(fix_header) || fix_header != 0) return false;
  if (!ReadMultiByte(r, h.width) || !ReadMultiByte(r, h.height)) return false;
  h.data_offset = r.Pos();
  return true;
}

uint64_t DataBytes(const WbmpHeader& h) { return (uint64_t{h.width} + 7) / 8 * h.height; }

}  // namespace

// The format has no magic number: the header must be type 0 and the file must hold exactly
// the rows it announces, which other formats' headers almost never satisfy.
bool SniffWbmp(std::span<const uint8_t> head) {
  WbmpHeader h;
  if (!ParseHeader(head, h) || h.width == 0 || h.height == 0) return false;
  return head.size() - h.data_offset == DataBytes(h);
}

bool DecodeWbmp(std::span<const uint8_t> data, Image& out, CodecError& error) {
  WbmpHeader h;
  if (!ParseHeader(data, h)) return Fail(error, "not a type 0 wireless bitmap");
  if (!CheckImageSize(h.width, h.height, 1, error.why)) return false;
  const size_t row_bytes = (size_t{h.width} + 7) / 8;
  if (DataBytes(h) > data.size() - h.data_offset) return Fail(error, "truncated image data");
  Image img;
  if (!img.Create(h.width, h.height, 1, kFormatWbmp)) return Fail(error, img.GetLastError());
  // The one-bit grey ramp is black at 0 and white at 1, as the file's bits are.
  const uint8_t* src = data.data() + h.data_offset;
  for (uint32_t row = 0; row < h.height; ++row)
    std::memcpy(img.GetBits(h.height - 1 - row), src + row * row_bytes, row_bytes);
  out = std::move(img);
  return true;
}

bool EncodeWbmp(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  if (img.GetBpp() != 1) {
    error.unsuitable = true;
    return false;
  }
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  // A bit is white when its palette colour is the lighter of the two.
  auto luma = [](RGBQuad c) { return 299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue; };
  const bool one_is_white = luma(img.GetPaletteColor(1)) >= luma(img.GetPaletteColor(0));
  out.clear();
  PutMultiByte(out, 0);
  out.push_back(0);
  PutMultiByte(out, width);
  PutMultiByte(out, height);
  const size_t row_bytes = (size_t{width} + 7) / 8;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* src = img.GetBits(height - 1 - row);
    for (size_t i = 0; i < row_bytes; ++i) {
      uint8_t b = one_is_white ? src[i] : uint8_t(~src[i]);
      // Bits past the last pixel are zero.
      if (i + 1 == row_bytes && width % 8) b &= uint8_t(0xFF << (8 - width % 8));
      out.push_back(b);
    }
  }
  return true;
}

}  // namespace lorvessan
