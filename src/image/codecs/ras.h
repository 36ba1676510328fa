#pragma once
// Sun raster: reads 1, 8, 24 and 32-bit files, standard, RGB-ordered and byte-encoded (RLE),
// with or without a colour map; writes 8-bit (with its colour map) and 24-bit files.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffRas(std::span<const uint8_t> head);
/// Decodes a Sun raster file; false with the fault in error on bad input.
bool DecodeRas(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeRas(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
