#pragma once
// PNG through libpng: reads every colour type and depth (16-bit samples reduced to 8, tRNS to
// the alpha layer, interlaced files too); writes palette, grey, RGB or RGBA.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffPng(std::span<const uint8_t> head);
/// Decodes a PNG file; returns false with "PNG: ..." in out's last error on bad input.
bool DecodePng(std::span<const uint8_t> data, Image& out);
bool EncodePng(const Image& img, std::vector<uint8_t>& out, std::string& error);

}  // namespace lorvessan
