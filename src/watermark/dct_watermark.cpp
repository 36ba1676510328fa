/*
 * Turns pixel rows into a matrix and back, hides bits by nudging middle-frequency coefficients,
 * and recovers them by comparing a marked matrix with the original's. Embedding, reading and the
 * threshold search all walk the band through ForEachBandCoefficient, and slot k is simply the k-th
 * eligible coefficient met. No position is stored, so visiting order, band test and threshold must
 * agree between embedding and reading, or every later bit shifts. The functions keep no state
 * between calls.
 */
#include "watermark/dct_watermark.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "image/row_bands.h"

namespace lorvessan {

namespace {

// Calls visit(v, u, index) for the band coefficients of an n x n block in row-major order
// until it returns false. Rows and columns beyond the outer bound cannot be in the band.
template <class Visit>
void ForEachBandCoefficient(int32_t n, Visit visit) {
  // The extra 1 makes up for the truncation, and n - 1 keeps the walk inside the block: n = 10
  // gives 7, n = 1 gives 0.
  const int32_t limit = std::min<int32_t>(n - 1, int32_t(n * kDctOuterBand) + 1);
  for (int32_t u = 0; u <= limit; ++u)
    for (int32_t v = 0; v <= limit; ++v)
      if (InDctBand(v, u, n) && !visit(v, u, size_t(v) + size_t(u) * size_t(n))) return;
}

}  // namespace

float DctDistance(int32_t v, int32_t u) {
  // Widening to 64 bits keeps the squares from overflowing. The float rounding decides borderline
  // coefficients, so a more exact formula could move slots.
  float squared = float(int64_t(v) * v + int64_t(u) * u);
  return float(std::sqrt(double(squared)));
}

bool InDctBand(int32_t v, int32_t u, int32_t n) {
  double r = DctDistance(v, u);
  // For n = 100 the coefficient (15, 20), at distance exactly 25, is outside. The constant term
  // (0, 0) never qualifies.
  return r > n * kDctInnerBand && r < n * kDctOuterBand;
}

bool DctMessageFits(size_t message_bytes, uint32_t eff_width, uint32_t height) {
  // A 100 x 100 image allows 2000 bits, so 250 bytes pass and 251 do not. Passing does not promise
  // enough coefficients above the threshold.
  return 8.0 * double(message_bytes) <= kDctCapacityRatio * eff_width * height;
}

uint64_t DctSlotCount(uint32_t eff_width, uint32_t height) {
  // The count follows the whole image, not the square: 1000 x 100 gives 20000 slots, though its
  // square has only 10000 coefficients.
  return uint64_t(kDctCapacityRatio * eff_width * height);
}

CMatrix BuildDctBlock(const uint8_t* bits, uint32_t stride, int32_t n,
                      const std::function<void()>& row_done) {
  CMatrix block(n, n);
  double* e = block.MutableElements();
  auto build = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const uint8_t* row = bits + i * stride;
      double* out = e + i * size_t(n);
      for (int32_t j = 0; j < n; ++j) out[j] = row[j];
      if (row_done) row_done();
    }
  };
  // Progress is stepped on the caller's thread, row after row; without it the rows run in bands.
  if (row_done)
    build(0, size_t(n));
  else
    ForEachRowBand(uint32_t(n), uint32_t(n),
                   [&](uint32_t begin, uint32_t end) { build(begin, end); });
  return block;
}

void WriteDctBlock(const CMatrix& block, uint8_t* bits, uint32_t stride,
                   const std::function<void()>& row_done) {
  const int32_t n = block.GetNumColumns();
  const double* e = block.Elements();
  auto write = [&](size_t begin, size_t end) {
    for (size_t u = begin; u < end; ++u) {
      uint8_t* row = bits + u * stride;
      const double* in = e + u * size_t(n);
      // Truncation comes before the cast, so 99.99 is stored as 99. Bytes beyond column n keep
      // their values.
      for (int32_t v = 0; v < n; ++v) row[v] = uint8_t(std::clamp(std::trunc(in[v]), 0.0, 255.0));
      if (row_done) row_done();
    }
  };
  if (row_done)
    write(0, size_t(n));
  else
    ForEachRowBand(uint32_t(n), uint32_t(n),
                   [&](uint32_t begin, uint32_t end) { write(begin, end); });
}

int32_t LargestDctThreshold(const CMatrix& coefficients, size_t bit_count) {
  // Without this exit, bit_count - 1 below would wrap around.
  if (bit_count == 0) return std::numeric_limits<int32_t>::max();
  const double* e = coefficients.Elements();
  std::vector<double> magnitudes;
  ForEachBandCoefficient(coefficients.GetNumColumns(), [&](int32_t, int32_t, size_t at) {
    magnitudes.push_back(std::fabs(e[at]));
    return true;
  });
  if (magnitudes.size() < bit_count) return -1;
  // The bit_count-th largest magnitude m is eligible at every threshold t < m.
  std::nth_element(magnitudes.begin(), magnitudes.begin() + std::ptrdiff_t(bit_count - 1),
                   magnitudes.end(), std::greater<double>());
  const double m = magnitudes[bit_count - 1];
  if (m <= 0) return -1;
  // Eligibility is strict, so m = 7 gives 6 and m = 7.2 gives 7. The comparison that follows
  // precedes the cast because converting an out-of-range double to int32_t is undefined.
  const double below = std::ceil(m) - 1;
  return below >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                              : int32_t(below);
}

std::string DctShortfallMessage(size_t placed, size_t bit_count, int32_t threshold,
                                int32_t largest) {
  std::string text = "Only " + std::to_string(placed) + " of the message's " +
                     std::to_string(bit_count) + " bits find a coefficient above threshold " +
                     std::to_string(threshold) + ": nothing was embedded.\n";
  if (largest >= 0)
    text += "The threshold must be lower: the whole message fits at threshold " +
            std::to_string(largest) + " or below.";
  else
    text += "The message does not fit in this image at any threshold.";
  return text;
}

size_t EmbedDctBits(CMatrix& coefficients, const std::vector<uint8_t>& bits, int32_t threshold) {
  // The visitor reads bits[k] before it checks the count, so an empty vector must not reach it.
  if (bits.empty()) return 0;
  double* e = coefficients.MutableElements();
  size_t k = 0;
  ForEachBandCoefficient(coefficients.GetNumColumns(), [&](int32_t, int32_t, size_t at) {
    if (DctEligible(e[at], threshold)) {
      // At threshold 10, a coefficient of 11 carrying bit 0 becomes 9 and is no longer eligible,
      // which is why a reading selects by the original's coefficients. When too few are found,
      // those already changed stay changed.
      e[at] += bits[k] ? kDctChange : -kDctChange;
      ++k;
    }
    return k < bits.size();
  });
  return k;
}

std::vector<uint8_t> ReadDctSlots(const CMatrix& marked, const CMatrix& original, int32_t threshold,
                                  uint64_t slot_count) {
  std::vector<uint8_t> slots(size_t(slot_count), 0);
  if (slot_count == 0) return slots;
  // Both matrices must have the same size, as one index serves both.
  const double* m1 = marked.Elements();
  const double* m2 = original.Elements();
  size_t k = 0;
  ForEachBandCoefficient(original.GetNumColumns(), [&](int32_t, int32_t, size_t at) {
    if (DctEligible(m2[at], threshold)) {
      double d = m1[at] - m2[at];
      // Only the sign counts, so a +2 worn down to 0.7 by rounding to bytes still reads as 1.
      if (d > 0)
        slots[k] = 1;
      else if (d < 0)
        slots[k] = 0;
      // An equal pair also uses up its slot, which keeps the following bits aligned.
      ++k;
    }
    return k < slots.size();
  });
  return slots;
}

std::vector<DctCoefficient> EligibleDctCoefficients(const CMatrix& original, int32_t threshold,
                                                    uint64_t count) {
  std::vector<DctCoefficient> out;
  // The visitor appends before it tests the count, so zero needs its own exit.
  if (count == 0) return out;
  const double* m = original.Elements();
  ForEachBandCoefficient(original.GetNumColumns(), [&](int32_t, int32_t, size_t at) {
    if (DctEligible(m[at], threshold)) out.push_back({at, m[at]});
    return out.size() < count;
  });
  return out;
}

std::string DctSlotsToText(const std::vector<uint8_t>& slots) {
  std::string text;
  text.reserve(slots.size() / 8);
  // With 20 slots this gives two bytes and drops the last four slots.
  for (size_t g = 0; g + 8 <= slots.size(); g += 8) {
    unsigned byte = 0;
    for (size_t b = 0; b < 8; ++b) byte = (byte << 1) | (slots[g + b] ? 1u : 0u);
    text.push_back(char(byte));
  }
  return text;
}

}  // namespace lorvessan
