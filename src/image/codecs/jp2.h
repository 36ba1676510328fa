#pragma once
// JPEG-2000 through OpenJPEG: reads JP2 files and raw codestreams (.j2k, .jpc); writes JP2 at
// the image's JPEG quality: 100 and above lossless, below that compressed 100 / quality times.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

bool SniffJp2(std::span<const uint8_t> head);
/// Decodes a JPEG-2000 file; returns false with "JPEG-2000: ..." in out's last error on bad input.
bool DecodeJp2(std::span<const uint8_t> data, Image& out);
bool EncodeJp2(const Image& img, std::vector<uint8_t>& out, std::string& error);

}  // namespace lorvessan
