#pragma once
// GIF through giflib: reads the first frame on its logical screen (the transparent colour goes
// to the alpha layer); writes 1, 4 or 8 bits, reducing deeper images to 256 colours first.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffGif(std::span<const uint8_t> head);
/// Decodes a GIF file; returns false with the fault in error on bad input.
bool DecodeGif(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeGif(const Image& img, std::vector<uint8_t>& out, CodecError& error);

}  // namespace lorvessan
