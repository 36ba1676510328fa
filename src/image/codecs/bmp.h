#pragma once
// Windows bitmap: reads 1/4/8/16/24/32-bit, uncompressed, RLE4/RLE8 and bit-field files,
// bottom-up and top-down; writes uncompressed 1/4/8/24-bit, and 32-bit when there is alpha.
// A colour profile or an alpha mask makes the info header a version-5 one.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

/// The compression field of a bitmap info header, as bitmap files, icons and metafiles use it.
enum BmpCompression : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiAlphaBitfields = 6,
};

bool SniffBmp(std::span<const uint8_t> head);
/// Decodes a bitmap file; returns false with the fault in error on bad input.
bool DecodeBmp(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeBmp(const Image& img, std::vector<uint8_t>& out, CodecError& error);

/// How a bitmap is laid out for where it goes. A bitmap file names its alpha byte by bit
/// fields and carries the colour profile after the rows; an icon keeps the plain 40-byte header
/// that every icon reader takes, its mask following the rows.
struct BmpWriteOptions {
  bool alpha_mask = true;
  bool profile = true;
};
/// EncodeBmp with the layout chosen; false with the fault in error when the file would be
/// too large.
bool EncodeBmpWith(const Image& img, const BmpWriteOptions& options, std::vector<uint8_t>& out,
                   CodecError& error);
/// The file and info headers and palette of an uncompressed bitmap whose pixel data is exactly
/// the image's buffer; false when the image needs more (an alpha layer) or is too large.
bool BmpHeaderForBuffer(const Image& img, std::vector<uint8_t>& header);

/// The pixel buffer a plain bitmap file decodes to, seen in the file itself: for an uncompressed,
/// bottom-up, complete 1/4/8/24-bit file the rows are stored exactly as Image holds them.
struct BmpBufferView {
  uint32_t width = 0;
  uint32_t eff_width = 0;
  uint32_t height = 0;
  uint16_t bpp = 0;
  uint32_t xppm = 0, yppm = 0;    // resolution as the file gives it
  std::span<const uint8_t> bits;  // eff_width x height bytes
};
/// False for any other file (the caller then decodes it).
bool ViewBmpBuffer(std::span<const uint8_t> data, BmpBufferView& view);
/// The headers EncodeBmp writes before the rows of a 24-bit view; false for other depths.
bool BmpHeaderForView(const BmpBufferView& view, std::vector<uint8_t>& header);

}  // namespace lorvessan
