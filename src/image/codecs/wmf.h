#pragma once
// Windows metafiles, placeable form only, as far as they carry a picture: reads the bitmap of
// the first StretchDIB, DIBStretchBlt or DIBBitBlt record; writes a placeable metafile that
// draws the image with one StretchDIB record.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffWmf(std::span<const uint8_t> head);
/// Decodes the first bitmap record of a placeable metafile; false with the fault in error
/// when there is none or it is broken.
bool DecodeWmf(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeWmf(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
