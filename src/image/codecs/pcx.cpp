#include "image/codecs/pcx.h"

#include <algorithm>
#include <cstring>

#include "image/byte_reader.h"
#include "image/codec.h"

namespace lorvessan {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr uint8_t kManufacturer = 0x0A;
constexpr uint8_t kVgaPaletteMarker = 0x0C;
constexpr size_t kVgaPaletteSize = 769;  // marker and 256 RGB triples

struct PcxHeader {
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bits = 0;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t ega_palette[48] = {};
  uint8_t planes = 0;
  uint16_t bytes_per_line = 0;
};

bool ParseHeader(std::span<const uint8_t> data, PcxHeader& h) {
  ByteReader r(data);
  uint8_t manufacturer, reserved;
  uint16_t hdpi, vdpi;
  if (!r.U8(manufacturer) || !r.U8(h.version) || !r.U8(h.encoding) || !r.U8(h.bits) ||
      !r.U16LE(h.xmin) || !r.U16LE(h.ymin) || !r.U16LE(h.xmax) || !r.U16LE(h.ymax) ||
      !r.U16LE(hdpi) || !r.U16LE(vdpi) || !r.Read(h.ega_palette, 48) || !r.U8(reserved) ||
      !r.U8(h.planes) || !r.U16LE(h.bytes_per_line) || data.size() < kHeaderSize)
    return false;
  return manufacturer == kManufacturer;
}

// The output depth of a header's bits and planes, or 0 when we do not read that layout.
uint32_t OutputBpp(const PcxHeader& h) {
  if (h.bits == 1 && h.planes == 1) return 1;
  if (h.bits == 1 && h.planes >= 2 && h.planes <= 4) return 4;  // EGA-style bit planes
  if ((h.bits == 2 || h.bits == 4) && h.planes == 1) return 4;
  if (h.bits == 8 && h.planes == 1) return 8;
  if (h.bits == 8 && (h.planes == 3 || h.planes == 4)) return 24;
  return 0;
}

// Unpacks one scanline (all planes) at a time. A run may continue into the next scanline,
// which some writers produce, so the pending run is carried over.
class RleReader {
 public:
  RleReader(ByteReader& r, bool rle) : r_(r), rle_(rle) {}
  bool Line(std::span<uint8_t> line) {
    for (uint8_t& b : line) {
      if (pending_ == 0) {
        uint8_t c;
        if (!r_.U8(c)) return false;
        if (rle_ && (c & 0xC0) == 0xC0) {
          pending_ = c & 0x3F;
          if (!r_.U8(value_)) return false;
          // A run of zero is legal and writes nothing; keep reading until a byte comes out.
          while (pending_ == 0) {
            if (!r_.U8(c)) return false;
            if ((c & 0xC0) != 0xC0) {
              value_ = c;
              pending_ = 1;
            } else {
              pending_ = c & 0x3F;
              if (!r_.U8(value_)) return false;
            }
          }
        } else {
          value_ = c;
          pending_ = 1;
        }
      }
      b = value_;
      --pending_;
    }
    return true;
  }
  uint32_t Pending() const { return pending_; }

 private:
  ByteReader& r_;
  bool rle_;
  uint32_t pending_ = 0;
  uint8_t value_ = 0;
};

void PutRun(std::vector<uint8_t>& out, uint8_t value, uint32_t count) {
  if (count == 1 && (value & 0xC0) != 0xC0) {
    out.push_back(value);
  } else {
    out.push_back(uint8_t(0xC0 | count));
    out.push_back(value);
  }
}

void PutRleLine(std::vector<uint8_t>& out, const std::vector<uint8_t>& line) {
  size_t i = 0;
  while (i < line.size()) {
    uint32_t n = 1;
    while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
    PutRun(out, line[i], n);
    i += n;
  }
}

}  // namespace

bool SniffPcx(std::span<const uint8_t> head) {
  PcxHeader h;
  if (!ParseHeader(head, h)) return false;
  return (h.version == 0 || h.version == 2 || h.version == 3 || h.version == 4 || h.version == 5) &&
         h.encoding <= 1 && OutputBpp(h) != 0 && h.xmax >= h.xmin && h.ymax >= h.ymin;
}

bool DecodePcx(std::span<const uint8_t> data, Image& out, CodecError& error) {
  PcxHeader h;
  if (!ParseHeader(data, h)) return Fail(error, "not a PCX file");
  if (h.encoding > 1) return Fail(error, "unsupported encoding");
  const uint32_t bpp = OutputBpp(h);
  if (bpp == 0)
    return Fail(error, "unsupported layout of " + std::to_string(h.bits) + " bits in " +
                           std::to_string(h.planes) + " planes");
  if (h.xmax < h.xmin || h.ymax < h.ymin) return Fail(error, "invalid image window");
  const uint32_t width = uint32_t{h.xmax} - h.xmin + 1;
  const uint32_t height = uint32_t{h.ymax} - h.ymin + 1;
  if (uint64_t{h.bytes_per_line} * 8 < uint64_t{width} * h.bits)
    return Fail(error, "scanline shorter than the image width");
  if (!CheckImageSize(width, height, bpp, error.why)) return false;

  // 256-colour files keep their palette behind the pixels; older ones have none.
  std::vector<RGBQuad> palette;
  std::span<const uint8_t> pixel_data = data.subspan(kHeaderSize);
  if (bpp == 8) {
    palette.resize(256);
    if (data.size() >= kHeaderSize + kVgaPaletteSize &&
        data[data.size() - kVgaPaletteSize] == kVgaPaletteMarker) {
      const uint8_t* p = data.data() + data.size() - kVgaPaletteSize + 1;
      for (int i = 0; i < 256; ++i) palette[i] = MakeRgb(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
      pixel_data = pixel_data.first(pixel_data.size() - kVgaPaletteSize);
    } else {
      for (int i = 0; i < 256; ++i) palette[i] = MakeRgb(uint8_t(i), uint8_t(i), uint8_t(i));
    }
  } else if (bpp <= 4) {
    palette.resize(16);
    for (int i = 0; i < 16; ++i)
      palette[i] =
          MakeRgb(h.ega_palette[3 * i], h.ega_palette[3 * i + 1], h.ega_palette[3 * i + 2]);
    // Monochrome files are black at 0 and white at 1; their header palette is often left empty
    // or filled with leftovers, so it is not used.
    if (bpp == 1) {
      palette[0] = MakeRgb(0, 0, 0);
      palette[1] = MakeRgb(255, 255, 255);
    }
  }

  // Two bytes of RLE make at most 63, so a short file cannot claim a huge image; checking this
  // before allocating keeps a few bytes from costing gigabytes.
  const uint64_t line_bytes = uint64_t{h.bytes_per_line} * h.planes;
  const uint64_t expand = h.encoding == 1 ? 32 : 1;
  if (line_bytes * height > uint64_t{pixel_data.size()} * expand)
    return Fail(error, "truncated image data");

  Image img;
  if (!img.Create(width, height, bpp, kFormatPcx)) return Fail(error, img.GetLastError());
  if (bpp <= 8) img.SetPalette(palette);
  const bool with_alpha = h.planes == 4 && bpp == 24;
  if (with_alpha) img.AlphaCreate();

  ByteReader r(pixel_data);
  RleReader rle(r, h.encoding == 1);
  const size_t bpl = h.bytes_per_line;
  std::vector<uint8_t> line(bpl * h.planes);
  for (uint32_t row = 0; row < height; ++row) {
    if (!rle.Line(line)) return Fail(error, "truncated image data");
    const uint32_t y = height - 1 - row;
    uint8_t* dst = img.GetBits(y);
    if (bpp == 24) {
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = line[2 * bpl + x];
        dst[3 * x + 1] = line[bpl + x];
        dst[3 * x + 2] = line[x];
        if (with_alpha) img.AlphaSet(int32_t(x), int32_t(y), line[3 * bpl + x]);
      }
    } else if (h.planes == 1 && h.bits != 2) {
      std::memcpy(dst, line.data(), std::min<size_t>(bpl, img.GetEffWidth()));
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t index = 0;
        if (h.bits == 2) {
          index = (line[x / 4] >> (6 - 2 * (x % 4))) & 3;
        } else {
          for (uint32_t p = 0; p < h.planes; ++p)
            index |= uint8_t(((line[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p);
        }
        img.SetPixelIndex(int32_t(x), int32_t(y), index);
      }
    }
  }
  // A run reaching past the last scanline means the data do not fit the header.
  if (rle.Pending() != 0) return Fail(error, "RLE run overruns the image");
  DropOpaqueAlpha(img);
  out = std::move(img);
  return true;
}

bool EncodePcx(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  if (width > 0xFFFF || height > 0xFFFF)
    return Fail(error, "image too large for a PCX file (at most 65535 x 65535 pixels)");
  const bool indexed = img.GetBpp() <= 8;
  const uint8_t planes = indexed ? 1 : 3;
  // Scanlines have an even number of bytes.
  const uint32_t bpl = (width + 1) & ~1u;
  if (bpl > 0xFFFF) return Fail(error, "image too wide for a PCX file");
  out.assign(kHeaderSize, 0);
  out[0] = kManufacturer;
  out[1] = 5;  // version 3.0 with the 256-colour palette
  out[2] = 1;  // RLE
  out[3] = 8;
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, 96);
  put16(14, 96);
  out[65] = planes;
  put16(66, bpl);
  put16(68, indexed && img.IsGrayScale() ? 2 : 1);  // palette information: grey or colour

  std::vector<uint8_t> line(bpl);
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    const uint8_t* src = img.GetBits(y);
    if (indexed) {
      for (uint32_t x = 0; x < width; ++x) line[x] = img.GetPixelIndex(int32_t(x), int32_t(y));
      PutRleLine(out, line);
      continue;
    }
    for (int channel = 2; channel >= 0; --channel) {  // red, green, blue planes
      for (uint32_t x = 0; x < width; ++x) line[x] = src[3 * x + channel];
      PutRleLine(out, line);
    }
  }
  if (indexed) {
    out.push_back(kVgaPaletteMarker);
    for (uint32_t i = 0; i < 256; ++i) {
      RGBQuad c = img.GetPaletteColor(i);
      out.push_back(c.rgbRed);
      out.push_back(c.rgbGreen);
      out.push_back(c.rgbBlue);
    }
  }
  return true;
}

}  // namespace lorvessan
