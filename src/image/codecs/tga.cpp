/*
 * Recognises, reads and writes Targa files. ParseHeader and HeaderFault serve both SniffTga and
 * DecodeTga, so the two agree on which headers are acceptable. DecodeTga steps over the
 * identifier, takes the colour map, has ReadPixels unpack all the pixels into one buffer in file
 * order, and then places each by the origin bits of the descriptor, collecting alpha in a separate
 * layer. EncodeTga picks grey, colour-mapped, 24-bit or 32-bit output from the image and writes it
 * uncompressed, top row first, with a footer.
 */
#include "image/codecs/tga.h"

#include <cstring>

#include "image/byte_reader.h"
#include "image/codec.h"

namespace lorvessan {

namespace {

constexpr size_t kHeaderSize = 18;
// The first three are image types; kRleFlag is added to one of them for its packed form, so 10 is
// RLE true colour.
constexpr uint8_t kColorMapped = 1, kTrueColor = 2, kGrey = 3, kRleFlag = 8;
constexpr uint8_t kTopOrigin = 0x20, kRightOrigin = 0x10;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";

// Holds the 18-byte header without the two origin coordinates, which ParseHeader reads only to get
// past them.
struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t map_type = 0;
  uint8_t image_type = 0;
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_entry_bits = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t depth = 0;
  uint8_t descriptor = 0;
};

bool ParseHeader(std::span<const uint8_t> data, TgaHeader& h) {
  ByteReader r(data);
  uint16_t x_origin, y_origin;
  return r.U8(h.id_length) && r.U8(h.map_type) && r.U8(h.image_type) && r.U16LE(h.map_first) &&
         r.U16LE(h.map_length) && r.U8(h.map_entry_bits) && r.U16LE(x_origin) &&
         r.U16LE(y_origin) && r.U16LE(h.width) && r.U16LE(h.height) && r.U8(h.depth) &&
         r.U8(h.descriptor);
}

bool ValidMapEntryBits(uint8_t bits) {
  return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Why the header cannot describe a Targa file we read, or nullptr when it can.
const char* HeaderFault(const TgaHeader& h) {
  const uint8_t kind = h.image_type & ~kRleFlag;
  if (h.map_type > 1) return "invalid colour map type";
  // Leaves 1, 2, 3 and their RLE forms 9, 10 and 11. The mask alone would let 0 and 8 through,
  // hence the test of kind.
  if ((h.image_type & ~(kRleFlag | 3)) != 0 || kind == 0) return "unsupported image type";
  // A colour map is checked even on true-colour and grey images, because its size decides where
  // the pixels start.
  if (h.map_type == 1 && (h.map_length == 0 || !ValidMapEntryBits(h.map_entry_bits)))
    return "invalid colour map";
  if (h.map_type == 0 && (h.map_length != 0 || h.map_first != 0)) return "invalid colour map";
  // Pixel indices are a single byte; wider ones are refused.
  if (kind == kColorMapped && (h.map_type != 1 || h.depth != 8))
    return "unsupported colour-mapped image";
  if (kind == kTrueColor && h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32)
    return "unsupported bit depth";
  if (kind == kGrey && h.depth != 8 && h.depth != 16) return "unsupported grey bit depth";
  if (h.descriptor & 0xC0) return "interleaved images are not supported";
  if (h.width == 0 || h.height == 0) return "image has no pixels";
  return nullptr;
}

// Five bits each of blue, green and red from the low end up, widened with rounding: 31 gives 255
// and 16 gives (4080 + 15) / 31 = 132. The top bit becomes an alpha of 0 or 255, which counts only
// if the caller decides that it is used.
RGBQuad Color16(uint16_t v) {
  auto scale = [](uint32_t c) { return uint8_t((c * 255 + 15) / 31); };
  return RGBQuad{scale(v & 0x1F), scale((v >> 5) & 0x1F), scale((v >> 10) & 0x1F),
                 uint8_t((v & 0x8000) ? 255 : 0)};
}

// One pixel of `bytes` bytes as a colour; the reserved byte carries alpha.
RGBQuad ColorOf(const uint8_t* p, uint32_t bytes) {
  switch (bytes) {
    case 2:
      return Color16(uint16_t(p[0] | (p[1] << 8)));
    case 3:
      return RGBQuad{p[0], p[1], p[2], 255};
    default:
      return RGBQuad{p[0], p[1], p[2], p[3]};
  }
}

// Reads width * height pixels of `bytes` bytes each, unpacking RLE packets. Packets may run
// across rows, as many writers produce them, but never past the last pixel.
bool ReadPixels(ByteReader& r, bool rle, uint64_t count, uint32_t bytes, std::vector<uint8_t>& px,
                CodecError& error) {
  // Computed in 64 bits, as count may be close to 2^32 before it is multiplied by the pixel size.
  const uint64_t total = count * bytes;
  if (!rle) {
    std::span<const uint8_t> raw;
    if (!r.Take(size_t(total), raw)) return Fail(error, "truncated pixel data");
    px.assign(raw.begin(), raw.end());
    return true;
  }
  // Each packet covers at most 128 pixels, so a stream shorter than this cannot fill the image.
  if (r.Remaining() < (count + 127) / 128 * (1 + uint64_t{bytes}))
    return Fail(error, "truncated RLE data");
  px.resize(size_t(total));
  uint64_t done = 0;
  while (done < count) {
    uint8_t packet;
    if (!r.U8(packet)) return Fail(error, "truncated RLE data");
    // The low seven bits hold the count less one: 0x80 repeats one pixel once, 0xFF repeats it 128
    // times, and 0x02 is followed by three separate pixels.
    const uint64_t n = (packet & 0x7F) + 1u;
    // Keeps both kinds of packet inside px; the copies below have no check of their own.
    if (n > count - done) return Fail(error, "RLE packet overruns the image");
    uint8_t* dst = px.data() + size_t(done * bytes);
    if (packet & 0x80) {
      std::span<const uint8_t> value;
      if (!r.Take(bytes, value)) return Fail(error, "truncated RLE data");
      for (uint64_t i = 0; i < n; ++i) std::memcpy(dst + i * bytes, value.data(), bytes);
    } else {
      std::span<const uint8_t> raw;
      if (!r.Take(size_t(n * bytes), raw)) return Fail(error, "truncated RLE data");
      std::memcpy(dst, raw.data(), raw.size());
    }
    done += n;
  }
  return true;
}

}  // namespace

bool SniffTga(std::span<const uint8_t> head) {
  TgaHeader h;
  if (!ParseHeader(head, h) || HeaderFault(h) != nullptr) return false;
  // Entries take whole bytes, so 15-bit ones use two, and 256 entries of 24 bits use 768 bytes.
  const uint64_t map_bytes = h.map_type ? uint64_t{h.map_length} * ((h.map_entry_bits + 7) / 8) : 0;
  // At least one byte must follow the identifier and the colour map, so head has to reach beyond
  // both for the file to be recognised.
  return head.size() > kHeaderSize + h.id_length + map_bytes;
}

bool DecodeTga(std::span<const uint8_t> data, Image& out, CodecError& error) {
  TgaHeader h;
  if (!ParseHeader(data, h)) return Fail(error, "truncated header");
  if (const char* fault = HeaderFault(h)) return Fail(error, fault);
  const uint8_t kind = h.image_type & ~kRleFlag;
  const bool rle = (h.image_type & kRleFlag) != 0;
  // Colour-mapped and grey pictures stay at 8 bits; 15, 16 and 32-bit colour all becomes 24-bit,
  // with any alpha held apart.
  const uint32_t out_bpp = kind == kTrueColor ? 24 : 8;
  if (!CheckImageSize(h.width, h.height, out_bpp, error.why)) return false;

  ByteReader r(data);
  r.Seek(kHeaderSize);
  if (!r.Skip(h.id_length)) return Fail(error, "truncated image identifier");

  std::vector<RGBQuad> palette;
  if (h.map_type == 1) {
    const uint32_t entry_bytes = (h.map_entry_bits + 7) / 8u;
    std::span<const uint8_t> map;
    // Taken even when the pixels are not colour-mapped, to bring the reader to the pixel data.
    if (!r.Take(size_t{h.map_length} * entry_bytes, map))
      return Fail(error, "truncated colour map");
    if (kind == kColorMapped) {
      palette.assign(256, RGBQuad{});
      // Entries land at their own index, counted from map_first, and those past 255 are dropped
      // because a one-byte pixel cannot name them.
      for (uint32_t i = 0; i < h.map_length && h.map_first + i < 256u; ++i) {
        palette[h.map_first + i] = ColorOf(map.data() + i * entry_bytes, entry_bytes);
        // ColorOf puts 255 or the file's alpha here; palette entries are kept with 0.
        palette[h.map_first + i].rgbReserved = 0;
      }
    }
  }

  const uint32_t bytes = (h.depth + 7) / 8u;
  const uint64_t count = uint64_t{h.width} * h.height;
  std::vector<uint8_t> px;
  if (!ReadPixels(r, rle, count, bytes, px, error)) return false;

  Image img;
  if (!img.Create(h.width, h.height, out_bpp, kFormatTga)) return Fail(error, img.GetLastError());
  if (kind == kColorMapped) img.SetPalette(palette);
  // Alpha comes from 32-bit pixels, and from the attribute bit of 16-bit ones when the
  // descriptor says that bit is used.
  // 16-bit grey is a grey byte and an alpha byte.
  const bool grey_alpha = kind == kGrey && h.depth == 16;
  // A 15-bit pixel also takes two bytes, but its top bit is never used as alpha. For 16-bit colour
  // the low four bits of the descriptor decide; 32-bit pixels need no such sign.
  const bool alpha_source =
      h.depth == 32 || grey_alpha || (h.depth == 16 && (h.descriptor & 0x0F) != 0);
  std::vector<uint8_t> alpha;
  if (alpha_source) alpha.assign(size_t(count), 0);

  const bool top = (h.descriptor & kTopOrigin) != 0;
  const bool right = (h.descriptor & kRightOrigin) != 0;
  const uint32_t map_end = uint32_t{h.map_first} + h.map_length;
  for (uint32_t row = 0; row < h.height; ++row) {
    // Row 0 of the picture is the bottom one, which is also where a file without the top-origin
    // bit begins, so only top-origin files are turned over.
    const uint32_t y = top ? h.height - 1 - row : row;
    uint8_t* dst = img.GetBits(y);
    const uint8_t* src = px.data() + size_t(row) * h.width * bytes;
    for (uint32_t i = 0; i < h.width; ++i) {
      // i follows the file and x the picture: in a right-origin row 4 pixels wide, the first
      // stored pixel goes to column 3.
      const uint32_t x = right ? h.width - 1 - i : i;
      const uint8_t* p = src + size_t(i) * bytes;
      if (kind == kColorMapped) {
        // Only indices the file's own map covers are accepted: with map_first 16 and 16 entries,
        // 16 to 31. Others would silently show as the blank filler of the palette.
        if (p[0] < h.map_first || p[0] >= map_end)
          return Fail(error, "colour map index out of range");
        dst[x] = p[0];
      } else if (kind == kGrey) {
        dst[x] = p[0];
        if (grey_alpha) alpha[size_t(y) * h.width + x] = p[1];
      } else {
        RGBQuad c = ColorOf(p, bytes);
        dst[3 * x] = c.rgbBlue;
        dst[3 * x + 1] = c.rgbGreen;
        dst[3 * x + 2] = c.rgbRed;
        if (alpha_source) alpha[size_t(y) * h.width + x] = c.rgbReserved;
      }
    }
  }
  AdoptAlphaUnlessZero(img, alpha);
  // Until here out has not been touched, so an index fault halfway through leaves the caller's
  // image alone.
  out = std::move(img);
  return true;
}

bool EncodeTga(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  // The header has 16-bit fields for the size, and the casts further down would cut off anything
  // larger.
  if (width > 0xFFFF || height > 0xFFFF)
    return Fail(error, "image too large for a Targa file (at most 65535 x 65535 pixels)");
  // Alpha needs 32-bit pixels, whatever the image's depth; indexed images otherwise keep
  // their palette as an 8-bit colour map, and grey ramps become grey images.
  const bool alpha = img.AlphaIsValid();
  // An indexed image with alpha is not written with its palette: it falls through to the 32-bit
  // path, where each pixel's colour is looked up.
  const bool indexed = !alpha && img.GetBpp() <= 8;
  const bool grey = indexed && img.IsGrayScale();
  const uint32_t depth = indexed ? 8 : (alpha ? 32 : 24);
  const uint32_t colors = indexed && !grey ? img.GetNumColors() : 0;

  out.clear();
  // The last 26 bytes are for the footer.
  out.reserve(kHeaderSize + colors * 3 + size_t(width) * height * (depth / 8) + 26);
  out.push_back(0);               // no image identifier
  out.push_back(colors ? 1 : 0);  // colour map type
  out.push_back(grey ? kGrey : (colors ? kColorMapped : kTrueColor));
  PutU16LE(out, 0);  // first colour map entry
  PutU16LE(out, uint16_t(colors));
  out.push_back(colors ? 24 : 0);
  PutU16LE(out, 0);  // x origin
  PutU16LE(out, 0);  // y origin
  PutU16LE(out, uint16_t(width));
  PutU16LE(out, uint16_t(height));
  out.push_back(uint8_t(depth));
  // Top-left origin: readers that ignore the origin bit, as some do, still show it upright.
  out.push_back(uint8_t(kTopOrigin | (alpha ? 8 : 0)));
  for (uint32_t i = 0; i < colors; ++i) {
    RGBQuad c = img.GetPaletteColor(i);
    out.push_back(c.rgbBlue);
    out.push_back(c.rgbGreen);
    out.push_back(c.rgbRed);
  }
  for (uint32_t top_row = 0; top_row < height; ++top_row) {
    // The descriptor announces a top-left origin, so the highest row number has to be written
    // first.
    const uint32_t y = height - 1 - top_row;
    const uint8_t* row = img.GetBits(y);
    for (uint32_t x = 0; x < width; ++x) {
      if (indexed) {
        out.push_back(img.GetPixelIndex(int32_t(x), int32_t(y)));
        continue;
      }
      RGBQuad c = img.GetPixelColor(int32_t(x), int32_t(y), true);
      // For 24-bit images the colour bytes are taken directly from the row, already in blue,
      // green, red order; only the alpha of the looked-up colour is kept.
      if (img.GetBpp() == 24)
        c = RGBQuad{row[3 * x], row[3 * x + 1], row[3 * x + 2], c.rgbReserved};
      out.push_back(c.rgbBlue);
      out.push_back(c.rgbGreen);
      out.push_back(c.rgbRed);
      if (alpha) out.push_back(c.rgbReserved);
    }
  }
  // The version 2 footer, without extension or developer areas.
  PutU32LE(out, 0);
  // The two zero offsets stand for the absent extension and developer areas.
  PutU32LE(out, 0);
  // sizeof counts the terminating zero, which belongs to the footer: 4 + 4 + 18 bytes make the 26
  // reserved above.
  out.insert(out.end(), kFooterSignature, kFooterSignature + sizeof kFooterSignature);
  return true;
}

}  // namespace lorvessan
