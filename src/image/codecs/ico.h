#pragma once
// Windows icons: reads the largest image of the file (bitmap entries, with the AND mask turned
// into alpha; PNG entries through the PNG codec); writes one bitmap entry.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffIco(std::span<const uint8_t> head);
/// Decodes the largest image of an icon file; false with the fault in error.
bool DecodeIco(std::span<const uint8_t> data, Image& out, CodecError& error);
/// Writes the image as a one-entry icon: 1/4/8/24 bit, 32 bit when it has alpha.
bool EncodeIco(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
