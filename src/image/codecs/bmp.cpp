#include "image/codecs/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image/byte_reader.h"
#include "image/codec.h"

namespace lorvessan {

namespace {

// Holds the fields of both header kinds in one form. Width and height are 64 bits wide so that a
// 32-bit height can be negated without overflow.
struct BmpHeader {
  // Counted from the start of the file. ReadHeader stores it unchecked, so whoever uses it must
  // first compare it with the file size.
  uint32_t pixel_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint16_t bpp = 0;
  uint32_t compression = kBiRgb;
  // 0 stands for a full palette of 2^bpp entries.
  uint32_t colors_used = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool has_masks = false;
  uint32_t xppm = 0, yppm = 0;  // resolution in pixels per metre, 0 when not given
};

// Extracts a channel through a bit mask and scales it to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // For mask 0x7C00 this gives shift 10 and bits 5. For a 10-bit mask 0x3FF00000 the shift goes
  // from 20 to 22 and bits becomes 8, which drops the two lowest bits. The count of set bits
  // serves as the width, so the mask is taken to be one unbroken run.
  void Init(uint32_t m) {
    mask = m;
    shift = m ? std::countr_zero(m) : 0;
    bits = m ? std::popcount(m) : 0;
    if (bits > 8) {  // keep the top 8 bits of a wide channel
      shift += bits - 8;
      bits = 8;
    }
  }
  // Rounds to the nearest step, so that the largest raw value becomes 255: with 5 bits, 31 gives
  // (31 * 255 + 15) / 31 = 255 and 16 gives 132. A channel without a mask reads as 0, which also
  // keeps max from being 0 in the division.
  uint8_t Get(uint32_t v) const {
    if (!mask) return 0;
    uint32_t raw = ((v & mask) >> shift) & ((1u << bits) - 1);
    if (bits == 8) return static_cast<uint8_t>(raw);
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((raw * 255 + max / 2) / max);
  }
};

bool ReadHeader(ByteReader& r, BmpHeader& h, CodecError& error) {
  uint16_t magic;
  uint32_t file_size, reserved;
  if (!r.U16LE(magic) || !r.U32LE(file_size) || !r.U32LE(reserved) || !r.U32LE(h.pixel_offset))
    return Fail(error, "truncated file header");
  if (magic != 0x4D42) return Fail(error, "not a bitmap file");
  if (!r.U32LE(h.header_size)) return Fail(error, "truncated info header");
  if (h.header_size == 12) {  // OS/2 core header
    uint16_t w, hgt, planes;
    if (!r.U16LE(w) || !r.U16LE(hgt) || !r.U16LE(planes) || !r.U16LE(h.bpp))
      return Fail(error, "truncated info header");
    h.width = w;
    h.height = hgt;
  } else if (h.header_size == 16) {  // OS/2 2.x header cut short: the fields left out are 0
    int32_t w, hgt;
    uint16_t planes;
    if (!r.I32LE(w) || !r.I32LE(hgt) || !r.U16LE(planes) || !r.U16LE(h.bpp))
      return Fail(error, "truncated info header");
    h.width = w;
    h.height = hgt;
  } else if (h.header_size >= 40 && h.header_size <= 1024) {
    int32_t w, hgt;
    uint16_t planes;
    uint32_t image_size, xppm, yppm, important;
    if (!r.I32LE(w) || !r.I32LE(hgt) || !r.U16LE(planes) || !r.U16LE(h.bpp) ||
        !r.U32LE(h.compression) || !r.U32LE(image_size) || !r.U32LE(xppm) || !r.U32LE(yppm) ||
        !r.U32LE(h.colors_used) || !r.U32LE(important))
      return Fail(error, "truncated info header");
    h.width = w;
    h.height = hgt;
    h.xppm = xppm;
    h.yppm = yppm;
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
      // Masks follow a 40-byte header, or sit inside a larger (v2..v5) header.
      int count = (h.compression == kBiAlphaBitfields || h.header_size >= 56) ? 4 : 3;
      for (int i = 0; i < count; ++i)
        if (!r.U32LE(h.masks[i])) return Fail(error, "truncated colour masks");
      h.has_masks = true;
    }
    size_t header_end = 14 + size_t{h.header_size};
    if (!h.has_masks || h.header_size > 40) {
      if (!r.Seek(header_end)) return Fail(error, "truncated info header");
    }
  } else {
    return Fail(error, "unsupported info header size " + std::to_string(h.header_size));
  }
  if (h.width <= 0) return Fail(error, "invalid width");
  if (h.height == 0 || h.height == INT32_MIN) return Fail(error, "invalid height");
  switch (h.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return Fail(error, "unsupported bit depth " + std::to_string(h.bpp));
  }
  bool ok = h.compression == kBiRgb || (h.compression == kBiRle8 && h.bpp == 8) ||
            (h.compression == kBiRle4 && h.bpp == 4) ||
            ((h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) &&
             (h.bpp == 16 || h.bpp == 32));
  if (!ok) return Fail(error, "unsupported compression " + std::to_string(h.compression));
  if ((h.compression == kBiRle8 || h.compression == kBiRle4) && h.height < 0)
    return Fail(error, "top-down bitmaps cannot be RLE-compressed");
  return true;
}

bool ReadPalette(ByteReader& r, const BmpHeader& h, std::vector<RGBQuad>& palette,
                 CodecError& error) {
  // The caller must have checked that bpp is at most 8. The palette gets its full 2^bpp entries
  // even if the file stores fewer: a 4-bit file with colors_used 3 reads three and leaves 13 at
  // their default, so each index a pixel can hold has an entry.
  uint32_t max_entries = 1u << h.bpp;
  uint32_t n = h.colors_used ? h.colors_used : max_entries;
  if (n > max_entries) n = max_entries;  // extra entries can never be indexed
  // The 12-byte header goes with three-byte entries, the others with four bytes, of which the last
  // is dropped.
  int entry_size = h.header_size == 12 ? 3 : 4;
  palette.assign(max_entries, RGBQuad{});
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t e[4] = {0, 0, 0, 0};
    if (!r.Read(e, size_t(entry_size))) return Fail(error, "truncated palette");
    palette[i] = RGBQuad{e[0], e[1], e[2], 0};
  }
  return true;
}

// Decodes RLE8/RLE4 data into an indexed image. Encoders write the row padding as pixels too,
// so pixels past the row end are dropped; pixels the stream never sets stay index 0. Without an
// image it only reads the stream through, so that one which ends too soon is refused before the
// picture's memory is taken.
bool DecodeRle(ByteReader& r, const BmpHeader& h, uint32_t width, uint32_t height, Image* img,
               CodecError& error) {
  // The path through the stream does not depend on img, so a dry run without an image and the real
  // run on the same bytes consume the same data and return the same result.
  const bool four = h.compression == kBiRle4;
  uint32_t x = 0, y = 0;
  auto put = [&](uint8_t index) {
    if (img && x < width && y < height) img->SetPixelIndex(int32_t(x), int32_t(y), index);
    // The position moves on even for a dropped pixel. A run that is too long therefore stays
    // beyond the row end until an end-of-line code resets x, and does not spill into the next row.
    ++x;
  };
  for (;;) {
    uint8_t count, value;
    if (!r.U8(count) || !r.U8(value)) return Fail(error, "truncated RLE data");
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i) {
        // In RLE4 one byte holds two alternating colours, high half first: count 5 with value 0x12
        // gives 1, 2, 1, 2, 1.
        uint8_t index = four ? uint8_t((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
        put(index);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      uint8_t dx, dy;
      if (!r.U8(dx) || !r.U8(dy)) return Fail(error, "truncated RLE delta");
      // A delta moves from the current position, to the right and up to later rows; the pixels it
      // jumps over are left as they were.
      x += dx;
      y += dy;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      uint32_t n = value;
      // An RLE4 run of 5 pixels takes 3 bytes, the last one half used, and is followed by one
      // padding byte to reach an even count.
      uint32_t bytes = four ? (n + 1) / 2 : n;
      std::span<const uint8_t> run;
      if (!r.Take(bytes, run)) return Fail(error, "truncated RLE data");
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t index = four ? uint8_t((i & 1) ? (run[i / 2] & 0x0F) : (run[i / 2] >> 4)) : run[i];
        put(index);
      }
      if (bytes & 1) r.Skip(1);
    }
    // This also accepts a stream that ends its last row with an end-of-line code but has no
    // end-of-bitmap code.
    if (y >= height) return true;  // everything below the last row is ignored
  }
}

}  // namespace

namespace {

constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'

// The caller must make sure that at + 4 bytes are there.
uint32_t Le32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}

// The colour profile a version-5 header embeds; empty when none or out of the file.
std::span<const uint8_t> EmbeddedProfile(std::span<const uint8_t> data, const BmpHeader& h) {
  // The size test covers the three fixed fields read below, the last of which ends at byte 134 of
  // the 138 required.
  if (h.header_size < kV5HeaderSize || data.size() < 14 + kV5HeaderSize) return {};
  if (Le32(data, 14 + 56) != kProfileEmbedded) return {};
  // The stored offset counts from the info header, hence the added 14. It is held in 64 bits so
  // the sum cannot wrap, and the size is compared with what is left after at, so no sum of the two
  // can overflow either.
  uint64_t at = 14 + uint64_t{Le32(data, 14 + 112)}, size = Le32(data, 14 + 116);
  if (size == 0 || at > data.size() || size > data.size() - at) return {};
  return data.subspan(size_t(at), size_t(size));
}

}  // namespace

bool SniffBmp(std::span<const uint8_t> head) {
  // 18 bytes are the 14-byte file header and the four-byte info header size behind it.
  return head.size() >= 18 && head[0] == 'B' && head[1] == 'M';
}

bool DecodeBmp(std::span<const uint8_t> data, Image& out, CodecError& error) {
  ByteReader r(data);
  BmpHeader h;
  if (!ReadHeader(r, h, error)) return false;
  const bool top_down = h.height < 0;
  const uint64_t width = uint64_t(h.width);
  const uint64_t height = uint64_t(top_down ? -h.height : h.height);
  const uint32_t out_bpp = h.bpp <= 8 ? h.bpp : 24;
  if (!CheckImageSize(width, height, out_bpp, error.why)) return false;

  std::vector<RGBQuad> palette;
  if (h.bpp <= 8 && !ReadPalette(r, h, palette, error)) return false;

  // The pixel data must lie inside the file before anything large is allocated.
  if (h.pixel_offset >= data.size()) return Fail(error, "pixel data offset beyond end of file");
  const uint64_t src_stride = Image::RowStride(width, h.bpp);
  const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
  if (!rle) {
    uint64_t needed = src_stride * (height - 1) + (width * h.bpp + 7) / 8;
    if (needed > data.size() - h.pixel_offset) return Fail(error, "truncated pixel data");
  } else {
    ByteReader scan(data.subspan(h.pixel_offset));
    if (!DecodeRle(scan, h, uint32_t(width), uint32_t(height), nullptr, error)) return false;
  }

  Image img;
  if (!img.Create(uint32_t(width), uint32_t(height), out_bpp, kFormatBmp))
    return Fail(error, img.GetLastError());
  if (h.bpp <= 8) img.SetPalette(palette);
  if (h.xppm && h.yppm) img.GetMetadata().SetPixelsPerMetre(h.xppm, h.yppm);
  if (std::span<const uint8_t> icc = EmbeddedProfile(data, h); !icc.empty())
    img.GetMetadata().icc.assign(icc.begin(), icc.end());

  ByteReader pixels(data.subspan(h.pixel_offset));
  if (rle) {
    if (!DecodeRle(pixels, h, uint32_t(width), uint32_t(height), &img, error)) return false;
    out = std::move(img);
    return true;
  }

  Channel ch[4];
  if (h.bpp == 16 || h.bpp == 32) {
    if (h.has_masks) {
      for (int i = 0; i < 4; ++i) ch[i].Init(h.masks[i]);
    } else if (h.bpp == 16) {
      ch[0].Init(0x7C00);
      ch[1].Init(0x03E0);
      ch[2].Init(0x001F);
    } else {
      ch[0].Init(0x00FF0000);
      ch[1].Init(0x0000FF00);
      ch[2].Init(0x000000FF);
      ch[3].Init(0xFF000000);
    }
  }
  std::vector<uint8_t> alpha;
  if (ch[3].mask) alpha.assign(size_t(width * height), 0);

  const uint8_t* base = data.data() + h.pixel_offset;
  const size_t dst_stride = img.GetEffWidth();
  const size_t copy_bytes = std::min<size_t>(size_t(src_stride), dst_stride);
  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* src = base + size_t(row * src_stride);
    uint64_t y = top_down ? height - 1 - row : row;
    uint8_t* dst = img.GetBits(uint32_t(y));
    if (h.bpp <= 8 || h.bpp == 24) {
      // Rows keep their padding bytes as stored, the last one too where the file has them (a
      // file may end right after the last pixel).
      size_t avail = size_t(data.size() - h.pixel_offset - row * src_stride);
      std::memcpy(dst, src, std::min(avail, copy_bytes));
      continue;
    }
    for (uint64_t x = 0; x < width; ++x) {
      uint32_t v;
      if (h.bpp == 16) {
        v = uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8);
      } else {
        std::memcpy(&v, src + 4 * x, 4);  // little-endian host
      }
      dst[3 * x] = ch[2].Get(v);
      dst[3 * x + 1] = ch[1].Get(v);
      dst[3 * x + 2] = ch[0].Get(v);
      if (!alpha.empty()) alpha[size_t(y * width + x)] = ch[3].Get(v);
    }
  }
  AdoptAlphaUnlessZero(img, alpha);
  out = std::move(img);
  return true;
}

namespace {

// Writes the headers and the palette (colors entries of img's); the pixel rows follow them.
// Pictures that do not say their resolution are written at 96 dpi.
constexpr uint32_t kDefaultPpm = 3780;
constexpr uint32_t kSrgbSpace = 0x73524742;  // 'sRGB'

// What the info header has to describe besides size, depth and palette.
struct BmpExtras {
  std::span<const uint8_t> icc;  // written after the pixel rows
  bool alpha_mask = false;       // 32-bit pixels named as blue, green, red and alpha by bit fields
};

// A colour profile or an alpha mask makes the info header a version-5 one. The profile goes
// after the pixel rows, where other writers put it and where readers that take the rows to
// follow the palette do not see it; its offset counts from the info header.
bool PutBmpHeaders(const Image* img, uint32_t width, uint32_t height, uint32_t bpp, uint32_t colors,
                   uint32_t xppm, uint32_t yppm, const BmpExtras& extras, std::vector<uint8_t>& out,
                   CodecError& error) {
  const uint64_t pixel_bytes = Image::RowStride(width, bpp) * height;
  const bool v5 = !extras.icc.empty() || extras.alpha_mask;
  const uint32_t info_size = v5 ? kV5HeaderSize : 40;
  const uint64_t offset = 14 + info_size + 4 * uint64_t{colors};
  const uint64_t icc_at = offset + pixel_bytes;
  if (icc_at + extras.icc.size() > 0xFFFFFFFFull)
    return Fail(error, "image too large for a bitmap file");
  out.clear();
  out.push_back('B');
  out.push_back('M');
  PutU32LE(out, uint32_t(icc_at + extras.icc.size()));
  PutU32LE(out, 0);
  PutU32LE(out, uint32_t(offset));
  PutU32LE(out, info_size);
  PutU32LE(out, width);
  PutU32LE(out, height);
  PutU16LE(out, 1);
  PutU16LE(out, uint16_t(bpp));
  PutU32LE(out, extras.alpha_mask ? kBiBitfields : kBiRgb);
  PutU32LE(out, uint32_t(pixel_bytes));
  PutU32LE(out, xppm);
  PutU32LE(out, yppm);
  PutU32LE(out, colors);
  PutU32LE(out, 0);
  if (v5) {
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (uint32_t m : masks) PutU32LE(out, extras.alpha_mask ? m : 0);
    PutU32LE(out, extras.icc.empty() ? kSrgbSpace : kProfileEmbedded);
    for (int i = 0; i < 12; ++i) PutU32LE(out, 0);                  // end points and gamma: unused
    PutU32LE(out, 4);                                               // intent: perceptual
    PutU32LE(out, extras.icc.empty() ? 0 : uint32_t(icc_at - 14));  // profile offset
    PutU32LE(out, uint32_t(extras.icc.size()));
    PutU32LE(out, 0);
  }
  for (uint32_t i = 0; i < colors; ++i) {
    RGBQuad c = img->GetPaletteColor(i);
    out.push_back(c.rgbBlue);
    out.push_back(c.rgbGreen);
    out.push_back(c.rgbRed);
    out.push_back(0);
  }
  return true;
}

bool PutBmpHeaders(const Image& img, uint32_t bpp, const BmpExtras& extras,
                   std::vector<uint8_t>& out, CodecError& error) {
  const uint32_t colors = img.GetBpp() <= 8 ? img.GetNumColors() : 0;
  const ImageMetadata& meta = img.GetMetadata();
  const bool dpi = meta.HasResolution();
  return PutBmpHeaders(&img, img.GetWidth(), img.GetHeight(), bpp, colors,
                       dpi ? meta.PixelsPerMetreX() : kDefaultPpm,
                       dpi ? meta.PixelsPerMetreY() : kDefaultPpm, extras, out, error);
}

}  // namespace

// The returned bits point into data, so the caller must keep that memory alive as long as the view
// is used. The view carries no palette.
bool ViewBmpBuffer(std::span<const uint8_t> data, BmpBufferView& view) {
  ByteReader r(data);
  BmpHeader h;
  CodecError scratch;
  if (!SniffBmp(data) || !ReadHeader(r, h, scratch)) return false;
  // These are the cases where the decoder would change the bytes: unpacking, flipping rows or
  // converting to 24-bit.
  if (h.compression != kBiRgb || h.height <= 0 || h.bpp == 16 || h.bpp == 32) return false;
  if (!EmbeddedProfile(data, h).empty()) return false;  // the written file carries it too
  const uint64_t width = uint64_t(h.width), height = uint64_t(h.height);
  if (!CheckImageSize(width, height, h.bpp, scratch.why)) return false;
  const uint64_t stride = Image::RowStride(width, h.bpp);
  // Stricter than DecodeBmp: the padding of the last row must be there too, because the view
  // promises whole rows.
  if (h.pixel_offset > data.size() || stride * height > data.size() - h.pixel_offset) return false;
  view.width = uint32_t(width);
  view.eff_width = uint32_t(stride);
  view.height = uint32_t(height);
  view.bpp = h.bpp;
  view.xppm = h.xppm;
  view.yppm = h.yppm;
  view.bits = data.subspan(h.pixel_offset, size_t(stride * height));
  return true;
}

bool BmpHeaderForBuffer(const Image& img, std::vector<uint8_t>& header) {
  CodecError error;
  if (!img.IsValid() || (img.AlphaIsValid() && img.GetBpp() == 24)) return false;
  if (!img.GetMetadata().icc.empty()) return false;  // the profile follows the rows
  return PutBmpHeaders(img, img.GetBpp(), BmpExtras{}, header, error);
}

bool BmpHeaderForView(const BmpBufferView& view, std::vector<uint8_t>& header) {
  CodecError error;
  if (view.bpp != 24) return false;
  const bool dpi = view.xppm && view.yppm;
  return PutBmpHeaders(nullptr, view.width, view.height, 24, 0, dpi ? view.xppm : kDefaultPpm,
                       dpi ? view.yppm : kDefaultPpm, BmpExtras{}, header, error);
}

bool EncodeBmpWith(const Image& img, const BmpWriteOptions& options, std::vector<uint8_t>& out,
                   CodecError& error) {
  const bool with_alpha = img.AlphaIsValid() && img.GetBpp() == 24;
  const uint32_t bpp = with_alpha ? 32 : img.GetBpp();
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  const uint64_t stride = Image::RowStride(width, bpp);
  const uint64_t pixel_bytes = stride * height;
  BmpExtras extras;
  if (options.profile) extras.icc = img.GetMetadata().icc;
  extras.alpha_mask = with_alpha && options.alpha_mask;
  if (!PutBmpHeaders(img, bpp, extras, out, error)) return false;
  out.reserve(out.size() + size_t(pixel_bytes + extras.icc.size()));
  if (!with_alpha) {
    const uint8_t* bits = img.GetBits(0);
    out.insert(out.end(), bits, bits + pixel_bytes);
  } else {
    size_t start = out.size();
    out.resize(start + size_t(pixel_bytes));
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* src = img.GetBits(y);
      uint8_t* dst = out.data() + start + size_t(y) * size_t(stride);
      for (uint32_t x = 0; x < width; ++x) {
        dst[4 * x] = src[3 * x];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 2];
        dst[4 * x + 3] = img.AlphaGet(int32_t(x), int32_t(y));
      }
    }
  }
  out.insert(out.end(), extras.icc.begin(), extras.icc.end());
  return true;
}

bool EncodeBmp(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  return EncodeBmpWith(img, BmpWriteOptions{}, out, error);
}

}  // namespace lorvessan
