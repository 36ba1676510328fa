#pragma once
// TIFF through libtiff: reads the first directory (strips or tiles, the photometric types libtiff
// turns into RGBA; palette and bilevel files stay indexed, grey becomes 8-bit); writes LZW.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

bool SniffTiff(std::span<const uint8_t> head);
/// Decodes a TIFF file; returns false with the fault in error on bad input.
bool DecodeTiff(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodeTiff(const Image& img, std::vector<uint8_t>& out, CodecError& error);

namespace detail {
/// The threads that code a written file's strips (0, the default: one per core; 1: row by
/// row on the calling thread); the tests hold one way's bytes against the other's.
void SetTiffStripJobs(unsigned jobs);
}  // namespace detail

}  // namespace lorvessan
