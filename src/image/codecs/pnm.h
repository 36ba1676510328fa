#pragma once
// Portable anymap: reads P1-P6, ASCII and binary, with comments and any maximum value up to
// 65535 (scaled to 8 bits); writes P5 for grey images and P6 for everything else.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffPnm(std::span<const uint8_t> head);
/// Decodes a PBM, PGM or PPM file; false with the fault in error on bad input.
bool DecodePnm(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodePnm(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
