#pragma once
// ZSoft PCX: reads RLE (and the rare uncompressed) files of 1, 2, 4 and 8 bits per pixel
// in one or more planes, up to 24-bit RGB (32 with an alpha plane); writes 8 and 24 bit.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffPcx(std::span<const uint8_t> head);
/// Decodes a PCX file; false with the fault in error on bad input.
bool DecodePcx(std::span<const uint8_t> data, Image& out, CodecError& error);
/// Writes 8-bit files for indexed images (with the 256-colour palette) and 24-bit otherwise.
bool EncodePcx(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
