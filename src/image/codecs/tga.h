#pragma once
// Truevision Targa: reads uncompressed and RLE files of 8 bits (colour-mapped or grey) and
// 15/16/24/32 bits, with either origin; writes 8-bit (colour-mapped or grey), 24 and 32 bit.
// The format has no magic number, so its sniff only accepts consistent header fields.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffTga(std::span<const uint8_t> head);
/// Decodes a Targa file; false with "TGA: ..." in out's last error on bad input.
bool DecodeTga(std::span<const uint8_t> data, Image& out);
bool EncodeTga(const Image& img, std::vector<uint8_t>& out, std::string& error);

}  // namespace lorvessan
