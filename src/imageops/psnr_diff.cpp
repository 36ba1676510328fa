/*
 * Compares two equally sized pixel buffers byte by byte, in bands of rows, and writes the
 * amplified differences into a new picture.
 */
#include "imageops/psnr_diff.h"

#include <algorithm>
#include <cstdlib>

#include "image/row_bands.h"

namespace lorvessan {

namespace {

uint8_t Amplify(int difference) {
  // The cap comes before the cast: a difference of 48 gives 256, which would wrap to 0 and look
  // unchanged.
  return difference == 0 ? 0 : uint8_t(std::min(255, 64 + 4 * difference));
}

}  // namespace

Image PsnrDifference(const Image& current, const Image& original) {
  Image diff;
  if (!current.IsValid() || current.GetEffWidth() != original.GetEffWidth() ||
      current.GetHeight() != original.GetHeight())
    return diff;
  // Palette indices compared as bytes mean nothing as colours, so those show as grey levels.
  const bool colour = current.GetBpp() == 24;
  if (!diff.Create(colour ? current.GetWidth() : current.GetEffWidth(), current.GetHeight(),
                   colour ? 24 : 8, kFormatPng))
    return diff;
  // The shorter of the two row lengths keeps the loop inside both the source and the output rows.
  const size_t row = std::min<size_t>(diff.GetEffWidth(), current.GetEffWidth());
  // A band writes only its own rows of diff, so bands share no output bytes.
  ForEachRowBand(current.GetHeight(), current.GetWidth(), [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* a = current.GetBits(y);
      const uint8_t* b = original.GetBits(y);
      uint8_t* out = diff.GetBits(y);
      for (size_t i = 0; i < row; ++i) out[i] = Amplify(std::abs(int(a[i]) - int(b[i])));
    }
  });
  return diff;
}

}  // namespace lorvessan
