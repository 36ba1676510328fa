#pragma once
// JPEG through libjpeg-turbo: reads grey, RGB and CMYK (Adobe inverted CMYK too); writes grey
// (a grey palette) or RGB at the image's JPEG quality (0..255, above 100 taken as 100).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffJpeg(std::span<const uint8_t> head);
/// Decodes a JPEG file; returns false with "JPEG: ..." in out's last error on bad input.
bool DecodeJpeg(std::span<const uint8_t> data, Image& out);
bool EncodeJpeg(const Image& img, std::vector<uint8_t>& out, std::string& error);

}  // namespace lorvessan
