#pragma once
// Wireless bitmap, type 0: one bit a pixel, 1 is white, rows top-down and byte-padded.
// Only one-bit images can be written.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffWbmp(std::span<const uint8_t> head);
/// Decodes a type 0 wireless bitmap; false with "WBMP: ..." in out's last error on bad input.
bool DecodeWbmp(std::span<const uint8_t> data, Image& out);
/// Writes a one-bit image; any other gives "Can't save this image as WBMP".
bool EncodeWbmp(const Image& img, std::vector<uint8_t>& out, std::string& error);

}  // namespace lorvessan
