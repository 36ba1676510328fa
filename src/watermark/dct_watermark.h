#pragma once
// The frequency-domain mark: message bits added as +-2 to the middle-band DCT coefficients of
// the N x N square at the start of a greyscale pixel buffer, N = min(effective width, height).
// The pieces below work on raw buffers and matrices; the document commands put them together.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "matrix/matrix.h"

namespace lorvessan {

constexpr double kDctCapacityRatio = 0.2;
constexpr double kDctInnerBand = 0.25;
constexpr double kDctOuterBand = 0.6;
constexpr int kDctChange = 2;

inline constexpr const char* kDctEmbedNotGreyMessage = "Image must be Grayscale";
inline constexpr const char* kDctReadNotGreyMessage = "This image is not Grayscale";
inline constexpr const char* kDctTooLongMessage = "Text probably doesn't fit to image";
inline constexpr const char* kDctSizeMessage =
    "Cannot read watermark.\nThe original image must have the same number of pixels";

/// Distance of coefficient (v, u) from (0, 0): v^2 + u^2 rounded to float, its square root
/// rounded to float, as marks made elsewhere were placed.
float DctDistance(int32_t v, int32_t u);
/// 0.25 N < distance < 0.6 N, strict on both sides.
bool InDctBand(int32_t v, int32_t u, int32_t n);
/// Magnitude strictly above the threshold.
inline bool DctEligible(double coefficient, int32_t threshold) {
  return coefficient > threshold || coefficient < -threshold;
}
/// 8 bits per byte must not exceed 0.2 x effective width x height.
bool DctMessageFits(size_t message_bytes, uint32_t eff_width, uint32_t height);
/// The bit slots a reading makes: 0.2 x effective width x height, truncated.
uint64_t DctSlotCount(uint32_t eff_width, uint32_t height);

/// The n x n block: element (j, i) = byte at i * stride + j. row_done runs after each row, on
/// the calling thread; without it the rows are copied on all cores.
CMatrix BuildDctBlock(const uint8_t* bits, uint32_t stride, int32_t n,
                      const std::function<void()>& row_done = {});
/// Stores each element truncated toward zero and clamped to 0..255 (256.4 gives 255, -1.3
/// gives 0), so a white pixel pushed past 255 stays white. row_done runs after each row, on
/// the calling thread; without it the rows are written on all cores.
void WriteDctBlock(const CMatrix& block, uint8_t* bits, uint32_t stride,
                   const std::function<void()>& row_done = {});

/// Adds +2 (bit 1) or -2 (bit 0) to the eligible band coefficients in row-major order, one bit
/// each, eligibility judged before the change; returns how many bits found a coefficient.
size_t EmbedDctBits(CMatrix& coefficients, const std::vector<uint8_t>& bits, int32_t threshold);
/// The largest threshold at which bit_count band coefficients are eligible, so that the whole
/// message is placed; -1 when even threshold 0 leaves too few.
int32_t LargestDctThreshold(const CMatrix& coefficients, size_t bit_count);
/// The sentence for a message that does not fit at the threshold: how many of its bits find a
/// coefficient and the threshold to use instead.
std::string DctShortfallMessage(size_t placed, size_t bit_count, int32_t threshold,
                                int32_t largest);
/// One slot per eligible band coefficient of the original, up to slot_count: 1 where the marked
/// coefficient is larger, 0 where smaller; slots with an equal pair or without a coefficient
/// stay 0.
std::vector<uint8_t> ReadDctSlots(const CMatrix& marked, const CMatrix& original, int32_t threshold,
                                  uint64_t slot_count);
/// One coefficient of the original that a reading compares against: its index and value.
struct DctCoefficient {
  size_t at = 0;
  double value = 0.0;
};
/// The original's first `count` eligible band coefficients in reading order: the ones a reading
/// of `count` slots compares.
std::vector<DctCoefficient> EligibleDctCoefficients(const CMatrix& original, int32_t threshold,
                                                    uint64_t count);
/// Every whole group of 8 slots as one byte, most significant bit first.
std::string DctSlotsToText(const std::vector<uint8_t>& slots);

}  // namespace lorvessan
