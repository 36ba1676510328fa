// The distortion measure: one pass over two byte buffers, in bands on several cores.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "image/ops.h"
#include "image/row_bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvessan {

namespace {

uint64_t SerialSum(const uint8_t* a, const uint8_t* b, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // 16 bytes a step: widen to 16 bits, subtract, and let madd square and add pairs into
  // four 32-bit lanes. A lane gains at most 4 * 255^2 per step, so emptying it into the
  // 64-bit total every 16384 steps keeps it below 2^32.
  const __m128i zero = _mm_setzero_si128();
  while (n - i >= 16) {
    const size_t steps = std::min<size_t>((n - i) / 16, 16384);
    __m128i acc = _mm_setzero_si128();
    for (size_t s = 0; s < steps; ++s, i += 16) {
      __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
      __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(lo, lo));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(hi, hi));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    total += uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i < n; ++i) {
    const int d = int{a[i]} - int{b[i]};
    total += uint64_t(d * d);
  }
  return total;
}

}  // namespace

uint64_t SumSquaredDifferences(const uint8_t* a, const uint8_t* b, size_t n) {
  // Bands of the buffers on their own threads, as rows of 64 KiB weighed as 4096 pixels each
  // (no band under 1 MiB). Integer partial sums: the total is exact whatever the split.
  constexpr size_t kChunk = size_t{1} << 16;
  uint64_t total = 0;
  std::mutex mutex;
  ForEachRowBand(uint32_t((n + kChunk - 1) / kChunk), kChunk / 16,
                 [&](uint32_t first, uint32_t end) {
                   const size_t begin = size_t{first} * kChunk;
                   const uint64_t part =
                       SerialSum(a + begin, b + begin, std::min(n, size_t{end} * kChunk) - begin);
                   std::lock_guard<std::mutex> lock(mutex);
                   total += part;
                 });
  return total;
}

double PsnrOfBuffers(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  // The integer sum is exact, and so equal to a sum in doubles for any image we can hold.
  const double mse = double(SumSquaredDifferences(a, b, n)) / double(n);
  if (mse == 0.0) return std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(255.0 / std::sqrt(mse));
}

}  // namespace lorvessan
