#pragma once
// Device-independent bitmaps as icons and metafiles embed them: an info header, a colour table
// and the pixels, without the 14-byte file header of a bitmap file. Decoding goes through the
// bitmap codec, so every check it makes applies here too.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"
#include "image/codecs/bmp.h"

namespace lorvessan {

struct DibLayout {
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bpp = 0;
  uint32_t compression = 0;
  uint64_t pixel_offset = 0;  // from the start of the info header
  uint64_t pixel_bytes = 0;   // uncompressed size of the pixel rows at `height`
};

/// Reads the info header and works out where the pixels start; false with the fault in error
/// when the header is short or its fields cannot be right.
bool ReadDibLayout(std::span<const uint8_t> dib, DibLayout& layout, CodecError& error);

/// Decodes a packed DIB, with its height field replaced by `height` (icons store twice the
/// image height). Returns false with the bitmap decoder's fault in error on bad input.
bool DecodeDib(std::span<const uint8_t> dib, const DibLayout& layout, int32_t height, Image& out,
               CodecError& error);

/// The packed DIB of an image (info header, palette, pixels, then any profile), as the bitmap
/// codec writes it with these options.
bool EncodeDib(const Image& img, const BmpWriteOptions& options, std::vector<uint8_t>& out,
               CodecError& error);

}  // namespace lorvessan
