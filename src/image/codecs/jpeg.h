#pragma once
// JPEG through libjpeg-turbo: reads grey, RGB and CMYK (Adobe inverted CMYK too); writes grey
// (a grey palette) or RGB at the image's JPEG quality (0..255, above 100 taken as 100).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffJpeg(std::span<const uint8_t> head);
/// Decodes a JPEG file; returns false with the fault in error on bad input.
bool DecodeJpeg(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeJpeg(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
