#pragma once
// Wireless bitmap, type 0: one bit a pixel, 1 is white, rows top-down and byte-padded.
// Only one-bit images can be written.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffWbmp(std::span<const uint8_t> head);
/// Decodes a type 0 wireless bitmap; false with the fault in error on bad input.
bool DecodeWbmp(std::span<const uint8_t> data, Image& out, CodecError& error);
/// Writes a one-bit image; any other is unsuitable ("Can't save this image as WBMP").
bool EncodeWbmp(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
