#pragma once
// Truevision Targa: reads uncompressed and RLE files of 8 bits (colour-mapped or grey) and
// 15/16/24/32 bits, with either origin; writes 8-bit (colour-mapped or grey), 24 and 32 bit.
// The format has no magic number, so its sniff only accepts consistent header fields.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffTga(std::span<const uint8_t> head);
/// Decodes a Targa file; false with the fault in error on bad input.
bool DecodeTga(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeTga(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
