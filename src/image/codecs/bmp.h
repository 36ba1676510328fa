#pragma once
// Windows bitmap: reads 1/4/8/16/24/32-bit, uncompressed, RLE4/RLE8 and bit-field files,
// bottom-up and top-down; writes uncompressed 1/4/8/24-bit, and 32-bit when there is alpha.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffBmp(std::span<const uint8_t> head);
/// Decodes a bitmap file; returns false with "BMP: ..." in out's last error on bad input.
bool DecodeBmp(std::span<const uint8_t> data, Image& out);
bool EncodeBmp(const Image& img, std::vector<uint8_t>& out, std::string& error);
/// The file and info headers and palette of an uncompressed bitmap whose pixel data is exactly
/// the image's buffer; false when the image needs more (an alpha layer) or is too large.
bool BmpHeaderForBuffer(const Image& img, std::vector<uint8_t>& header);

}  // namespace lorvessan
