#pragma once
// JPEG-2000 through OpenJPEG: reads JP2 files and raw codestreams (.j2k, .jpc); writes JP2 at
// the image's JPEG quality: 100 and above lossless, below that compressed 100 / quality times.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffJp2(std::span<const uint8_t> head);
/// Decodes a JPEG-2000 file; returns false with the fault in error on bad input.
bool DecodeJp2(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeJp2(const Image& img, std::vector<uint8_t>& out, CodecError& error);

namespace detail {
/// A picture whose 32-bit samples take more than bytes (64 MiB unless set) is decoded in bands
/// of rows; the tests set a small figure to hold the bands against one whole decode.
void SetJp2BandThreshold(uint64_t bytes);
}  // namespace detail

}  // namespace lorvessan
