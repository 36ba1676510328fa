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

/// Saves the picture as JPEG at `quality` and reads it back, byte for byte as Encode and then
/// Decode would, but coded in horizontal strips on up to `jobs` threads (0: one per core) of
/// about `strip_rows` rows (0: chosen from the height and the threads). Fails as that round
/// trip does: false with the last error, the image unchanged when it cannot be encoded.
bool JpegRoundTripInStrips(Image& image, uint8_t quality, unsigned jobs = 0,
                           uint32_t strip_rows = 0);

}  // namespace lorvessan
