#pragma once
// Windows metafiles, placeable form only, as far as they carry a picture: reads the bitmap of
// the first StretchDIB, DIBStretchBlt or DIBBitBlt record; writes a placeable metafile that
// draws the image with one StretchDIB record.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffWmf(std::span<const uint8_t> head);
/// Decodes the first bitmap record of a placeable metafile; false with "WMF: ..." in out's
/// last error when there is none or it is broken.
bool DecodeWmf(std::span<const uint8_t> data, Image& out);
bool EncodeWmf(const Image& img, std::vector<uint8_t>& out, std::string& error);

}  // namespace lorvessan
