#pragma once
// PNG through libpng: reads every colour type and depth (16-bit samples reduced to 8, tRNS to
// the alpha layer, interlaced files too); writes palette, grey, RGB or RGBA.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/codec.h"

namespace lorvessan {

/// The most text a PNG's tEXt, zTXt and iTXt chunks (XMP included) may give, in UTF-8 bytes
/// and all chunks together; a chunk that would pass it is left out, as a damaged one is.
constexpr uint64_t kPngTextBudget = uint64_t{16} << 20;

bool SniffPng(std::span<const uint8_t> head);
/// Decodes a PNG file; returns false with the fault in error on bad input.
bool DecodePng(std::span<const uint8_t> data, Image& out, CodecError& error);
bool EncodePng(const Image& img, std::vector<uint8_t>& out, CodecError& error);

namespace detail {
// DecodePng's two readers, apart for the tests that hold one against the other.
/// libpng alone, for every kind of file; returns false with the fault in error.
bool DecodePngWithLibpng(std::span<const uint8_t> data, Image& out, CodecError& error);
/// The common kind of file without libpng's pixel path; false (out empty, no error) for any
/// other file and for any fault, which are then libpng's to read or refuse.
bool DecodePngDirect(std::span<const uint8_t> data, Image& out);
}  // namespace detail

}  // namespace lorvessan
