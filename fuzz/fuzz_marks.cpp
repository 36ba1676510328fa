// The patchwork and DCT readers against an original of the same size, as the two read commands
// run them. The marked image is decoded from the input; the original is the same buffer with
// bytes of the input mixed in, so the sizes always agree and the pixel values are hostile.
// Layout: bytes 0-3 = patchwork seed, byte 4 = DCT threshold, bytes 5-6 = length L of the
// mix-in bytes, L bytes, then the image file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "image/random.h"
#include "matrix/velm_dct.h"
#include "watermark/dct_watermark.h"
#include "watermark/patchwork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool limited = [] {
    lorvessan::Image::SetMaxPixels(uint64_t{1} << 16);  // keeps the DCT square small
    return true;
  }();
  (void)limited;
  if (size < 7) return 0;
  const uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                        uint32_t(data[3]) << 24;
  const int32_t threshold = int32_t(data[4]) - 16;
  const size_t mix = size_t(data[5]) | size_t(data[6]) << 8;
  if (size < 7 + mix) return 0;
  const uint8_t* mix_bytes = data + 7;
  lorvessan::Image marked;
  if (!marked.Decode(data + 7 + mix, size - 7 - mix, lorvessan::kFormatUnknown)) return 0;
  const uint32_t eff_width = marked.GetEffWidth();
  const uint32_t height = marked.GetHeight();
  const uint64_t bytes = uint64_t(eff_width) * height;
  if (bytes == 0 || bytes > marked.GetBufferSize()) __builtin_trap();
  std::vector<uint8_t> original(marked.GetBits(0), marked.GetBits(0) + bytes);
  for (size_t i = 0; mix > 0 && i < original.size(); ++i) original[i] ^= mix_bytes[i % mix];

  // Patchwork: positions from the original, sums over both.
  std::vector<int32_t> positions(lorvessan::kPatchworkPositionCount);
  lorvessan::SharedRandom().Srand(seed);
  if (lorvessan::SelectPatchworkPositions(original.data(), bytes, positions)) {
    for (int32_t p : positions)
      if (p < 0 || uint64_t(p) >= bytes) __builtin_trap();
    int32_t before = lorvessan::SumPatchworkPairs(original.data(), positions);
    int32_t now = lorvessan::SumPatchworkPairs(marked.GetBits(0), positions);
    volatile const char* verdict = lorvessan::PatchworkVerdict(now, before);
    (void)verdict;
  }

  // DCT: the square at the start of both buffers, transformed and compared.
  const int32_t n = int32_t(std::min(eff_width, height));
  lorvessan::CMatrix a = lorvessan::BuildDctBlock(marked.GetBits(0), eff_width, n);
  lorvessan::CMatrix b = lorvessan::BuildDctBlock(original.data(), eff_width, n);
  lorvessan::VelmImageRoutines dct;
  dct.DCT(&a, nullptr, 1);
  dct.DCT(&b, nullptr, 1);
  std::vector<uint8_t> slots =
      lorvessan::ReadDctSlots(a, b, threshold, lorvessan::DctSlotCount(eff_width, height));
  if (lorvessan::DctSlotsToText(slots).size() != slots.size() / 8) __builtin_trap();
  return 0;
}
