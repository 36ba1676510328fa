#pragma once
// The common kind of PNG read without libpng: 8-bit grey, grey and alpha, RGB or RGBA, not
// interlaced, no tRNS, the image data in one run of IDAT chunks. libdeflate inflates the whole
// picture in one call, two to three times as fast as zlib fed chunk by chunk, and the rows are
// unfiltered straight into the image. Nothing here reports an error: a file that is not of this
// kind, or has anything odd about it, is left to libpng, whose verdict then stands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/image.h"

namespace lorvessan::png_direct {

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int color_type = 0;      // 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA
  size_t run_begin = 0;    // the IDAT run, from the first chunk's length field
  size_t run_end = 0;      // to just past the last chunk's CRC
  size_t idat_chunks = 0;  // chunks in the run
  size_t compressed = 0;   // bytes of the zlib stream they hold together

  uint32_t Channels() const {
    return color_type == 2 ? 3 : color_type == 6 ? 4 : color_type == 4 ? 2 : 1;
  }
  /// Bytes of one stored row, its filter byte included.
  size_t StoredRowBytes() const { return 1 + size_t{width} * Channels(); }
};

/// The layout when the file is of the common kind and its header and image data chunks are
/// intact (their CRCs checked); nullopt for any other file. The size limits are the caller's.
std::optional<Layout> FindLayout(std::span<const uint8_t> file);

/// Inflates and unfilters the picture into out: 8-bit grey (grey ramp palette) or 24-bit
/// blue-green-red, bottom row first, and the alpha layer. False, with out empty, unless the image
/// data is one clean zlib stream of exactly the picture's bytes with known filter types.
bool ReadPicture(std::span<const uint8_t> file, const Layout& layout, Image& out);

/// The file with its picture shrunk to one black pixel: the IHDR says 1 x 1 (its CRC made
/// anew) and one small IDAT chunk stands for the run; every other byte is the file's own. Read
/// by libpng, it gives the file's metadata with all of libpng's checks, for almost no work.
std::vector<uint8_t> OnePixelStandIn(std::span<const uint8_t> file, const Layout& layout);

}  // namespace lorvessan::png_direct
