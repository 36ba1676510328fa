/*
 * Recognises, reads and writes the P1 to P6 formats. DecodePnm parses the header through a
 * ByteReader, checks the remaining bytes against the least size the samples can take, and only
 * then creates the picture and fills it. The file's top row goes to the highest row number, since
 * the library's rows run bottom up. Packed bitmaps and full-range bytes are moved by whole rows;
 * other samples go one by one, through next_ascii or straight from the bytes, and are scaled to 8
 * bits. EncodePnm writes the binary forms with a maximum value of 255.
 */
#include "image/codecs/pnm.h"

#include <cstring>

#include "image/byte_reader.h"
#include "image/codec.h"

namespace lorvessan {

namespace {

bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Skips white space and comments, which run from '#' to the end of the line.
void SkipSpace(ByteReader& r) {
  std::span<const uint8_t> rest = r.Rest();
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == '#') {
      while (i < rest.size() && rest[i] != '\n' && rest[i] != '\r') ++i;
    } else if (IsSpace(rest[i])) {
      ++i;
    } else {
      break;
    }
  }
  r.Skip(i);
}

// A decimal number below 2^32; false on a missing or too long number.
bool ReadNumber(ByteReader& r, uint32_t& value) {
  // Leaves the reader on the byte right after the last digit, which DecodePnm relies on when it
  // checks for the separator. On failure value is untouched.
  SkipSpace(r);
  std::span<const uint8_t> rest = r.Rest();
  size_t i = 0;
  uint64_t v = 0;
  while (i < rest.size() && IsDigit(rest[i])) {
    v = v * 10 + (rest[i] - '0');
    // Tested after each digit, so v is below 2^32 before every multiplication and the 64-bit sum
    // cannot overflow, however many digits follow.
    if (v > 0xFFFFFFFFull) return false;
    ++i;
  }
  if (i == 0) return false;
  r.Skip(i);
  value = uint32_t(v);
  return true;
}

struct PnmHeader {
  char kind = 0;  // '1'..'6'
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxval = 1;
};

// Rounds to nearest: 100 of 1023 gives (25500 + 511) / 1023 = 25, where plain division would give
// 24. Samples above maxval, which the file may contain, become 255; without that first test 300 of
// 100 would give 765 and wrap in the cast.
uint8_t Scale(uint32_t v, uint32_t maxval) {
  if (v >= maxval) return 255;
  if (maxval == 255) return uint8_t(v);
  return uint8_t((uint64_t{v} * 255 + maxval / 2) / maxval);
}

}  // namespace

bool SniffPnm(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
         (IsSpace(head[2]) || head[2] == '#');
}

// Assigns out only at the very end, so a failed decode leaves the caller's image as it was.
bool DecodePnm(std::span<const uint8_t> data, Image& out, CodecError& error) {
  if (!SniffPnm(data)) return Fail(error, "not a PBM, PGM or PPM file");
  ByteReader r(data);
  r.Skip(2);
  PnmHeader h;
  h.kind = char(data[1]);
  const bool bitmap = h.kind == '1' || h.kind == '4';
  const bool ascii = h.kind <= '3';
  const uint32_t channels = (h.kind == '3' || h.kind == '6') ? 3 : 1;
  if (!ReadNumber(r, h.width) || !ReadNumber(r, h.height)) return Fail(error, "invalid image size");
  // A bitmap header has no maximum value, so h.maxval keeps its default of 1 and passes the range
  // check below.
  if (!bitmap && !ReadNumber(r, h.maxval)) return Fail(error, "invalid maximum value");
  if (h.maxval == 0 || h.maxval > 65535) return Fail(error, "maximum value out of range");
  // Binary data start after exactly one white-space byte.
  uint8_t separator;
  // SkipSpace would be wrong here: a first sample of 10, 32 or 35 looks like a line feed, a space
  // or a '#' and would be swallowed.
  if (!r.U8(separator) || !IsSpace(separator)) return Fail(error, "truncated header");
  const uint32_t bpp = bitmap ? 1 : (channels == 3 ? 24 : 8);
  if (!CheckImageSize(h.width, h.height, bpp, error.why)) return false;

  const uint64_t samples = uint64_t{h.width} * h.height * channels;
  const uint32_t sample_bytes = h.maxval > 255 ? 2 : 1;
  if (ascii) {
    // Every sample takes at least one character.
    if (samples > r.Remaining()) return Fail(error, "truncated image data");
  } else {
    // Packed rows end on a whole byte, so a bitmap 10 pixels wide takes 2 bytes a row.
    uint64_t need = bitmap ? (uint64_t{h.width} + 7) / 8 * h.height : samples * sample_bytes;
    // The binary branches below index rest without further bounds checks and depend on this test.
    if (need > r.Remaining()) return Fail(error, "truncated image data");
  }

  Image img;
  if (!img.Create(h.width, h.height, bpp, kFormatPnm)) return Fail(error, img.GetLastError());
  if (bitmap) {
    // In a PBM file 1 is black: keep the bits and give them a white-then-black palette.
    img.SetPalette({MakeRgb(255, 255, 255), MakeRgb(0, 0, 0)});
  }

  std::span<const uint8_t> rest = r.Rest();
  size_t pos = 0;
  // Gives the next ASCII sample and moves pos past it; false at the end of the data, on a
  // character that is no digit, or on a value over 65535. In a bitmap each digit is a sample of
  // its own, so 0110 is four pixels.
  auto next_ascii = [&](uint32_t& v) -> bool {
    while (pos < rest.size() && (IsSpace(rest[pos]) || rest[pos] == '#')) {
      if (rest[pos] == '#') {
        while (pos < rest.size() && rest[pos] != '\n' && rest[pos] != '\r') ++pos;
      } else {
        ++pos;
      }
    }
    if (pos >= rest.size() || !IsDigit(rest[pos])) return false;
    if (bitmap) {  // PBM digits need no separator
      v = rest[pos++] - '0';
      return v <= 1;
    }
    uint64_t n = 0;
    while (pos < rest.size() && IsDigit(rest[pos])) {
      n = n * 10 + (rest[pos++] - '0');
      if (n > 65535) return false;
    }
    v = uint32_t(n);
    return true;
  };

  const size_t pbm_row = (size_t{h.width} + 7) / 8;
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint32_t y = h.height - 1 - row;
    uint8_t* dst = img.GetBits(y);
    if (bitmap && !ascii) {
      // The row is found by its number, not by pos, which this path leaves at 0. Both sides hold
      // the first pixel in the high bit.
      std::memcpy(dst, rest.data() + size_t(row) * pbm_row, pbm_row);
      continue;
    }
    // Bytes at full range, as nearly every writer makes them: a copy, red and blue swapped.
    if (!ascii && !bitmap && h.maxval == 255) {
      const uint8_t* from = rest.data() + pos;
      if (channels == 1) {
        std::memcpy(dst, from, h.width);
      } else {
        for (uint32_t x = 0; x < h.width; ++x, from += 3) {
          dst[3 * x] = from[2];
          dst[3 * x + 1] = from[1];
          dst[3 * x + 2] = from[0];
        }
      }
      pos += size_t{h.width} * channels;
      continue;
    }
    for (uint32_t x = 0; x < h.width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        uint32_t v;
        if (ascii) {
          if (!next_ascii(v)) return Fail(error, "invalid or missing sample in ASCII data");
        } else if (sample_bytes == 2) {
          // Two-byte samples have the high byte first: 1 then 2 is 258, which with a maximum of
          // 1023 scales to 64.
          v = uint32_t(rest[pos] << 8) | rest[pos + 1];
          pos += 2;
        } else {
          v = rest[pos++];
        }
        if (bitmap) {
          img.SetPixelIndex(int32_t(x), int32_t(y), uint8_t(v));
        } else if (channels == 1) {
          dst[x] = Scale(v, h.maxval);
        } else {
          dst[3 * x + 2 - c] = Scale(v, h.maxval);  // file order red, green, blue
        }
      }
    }
  }
  out = std::move(img);
  return true;
}

bool EncodePnm(const Image& img, std::vector<uint8_t>& out, CodecError& /*error*/) {
  // Grey means an indexed image whose every palette entry is a shade of grey.
  bool grey = img.GetBpp() <= 8;
  for (const RGBQuad& c : img.GetPalette())
    grey = grey && c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue;
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  // The line feed after 255 is the one separator byte the reader expects; the samples must follow
  // at once.
  std::string header = std::string(grey ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                       std::to_string(height) + "\n255\n";
  out.assign(header.begin(), header.end());
  out.reserve(out.size() + size_t(width) * height * (grey ? 1 : 3));
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = height - 1 - row;
    for (uint32_t x = 0; x < width; ++x) {
      // Goes through the palette rather than writing the index, so a grey palette in any order
      // still gives the right shades.
      RGBQuad c = img.GetPixelColor(int32_t(x), int32_t(y), false);
      if (grey) {
        out.push_back(c.rgbRed);
      } else {
        out.push_back(c.rgbRed);
        out.push_back(c.rgbGreen);
        out.push_back(c.rgbBlue);
      }
    }
  }
  return true;
}

}  // namespace lorvessan
