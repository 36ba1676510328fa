#include "image/row_bands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/worker_pool.h"

namespace lorvessan {

namespace {

// How many bands: one per thread of the shared pool at most, none of under about 64K pixels.
uint64_t BandCount(uint32_t rows, uint64_t pixels_per_row) {
  constexpr uint64_t kPixelsPerBand = uint64_t{1} << 16;
  const uint64_t pixels = uint64_t{rows} * pixels_per_row;
  const uint64_t most = std::min(uint64_t{rows}, std::max<uint64_t>(1, pixels / kPixelsPerBand));
  return most <= 1 ? most : std::min<uint64_t>(most, SharedPoolThreads());
}

// Runs band(starts[i], starts[i + 1]) for each i on the shared pool, the calling thread taking
// its share.
void RunBands(const std::vector<uint32_t>& starts,
              const std::function<void(uint32_t first, uint32_t end)>& band) {
  ParallelFor(starts.size() - 1, unsigned(starts.size() - 1), [&](size_t i) {
    if (starts[i] < starts[i + 1]) band(starts[i], starts[i + 1]);
  });
}

}  // namespace

void ForEachRowBand(uint32_t rows, uint64_t pixels_per_row,
                    const std::function<void(uint32_t first, uint32_t end)>& band) {
  const uint64_t bands = BandCount(rows, pixels_per_row);
  if (bands <= 1) {
    if (rows > 0) band(0, rows);
    return;
  }
  std::vector<uint32_t> starts(bands + 1);
  for (uint64_t i = 0; i <= bands; ++i) starts[i] = uint32_t(rows * i / bands);
  RunBands(starts, band);
}

void CopyInBands(uint8_t* to, const uint8_t* from, size_t bytes) {
  // The buffer goes as rows of 64 KiB, each weighed as 4096 pixels, so no band is under 1 MiB.
  constexpr size_t kChunk = size_t{1} << 16;
  const size_t chunks = (bytes + kChunk - 1) / kChunk;
  ForEachRowBand(uint32_t(chunks), kChunk / 16, [&](uint32_t first, uint32_t end) {
    const size_t begin = size_t{first} * kChunk;
    const size_t stop = std::min(bytes, size_t{end} * kChunk);
    std::memcpy(to + begin, from + begin, stop - begin);
  });
}

void ForEachWeightedRowBand(uint32_t rows, uint64_t pixels_per_row,
                            const std::function<double(uint32_t row)>& weight,
                            const std::function<void(uint32_t first, uint32_t end)>& band) {
  const uint64_t bands = BandCount(rows, pixels_per_row);
  if (bands <= 1) {
    if (rows > 0) band(0, rows);
    return;
  }
  std::vector<double> sum(size_t{rows} + 1, 0.0);  // sum[y]: the weight of the rows before y
  for (uint32_t y = 0; y < rows; ++y) sum[y + 1] = sum[y] + std::max(0.0, weight(y));
  std::vector<uint32_t> starts(bands + 1, rows);
  starts[0] = 0;
  for (uint64_t i = 1; i < bands; ++i) {
    const double share = sum[rows] * double(i) / double(bands);
    starts[i] = uint32_t(std::lower_bound(sum.begin(), sum.end(), share) - sum.begin());
    starts[i] = std::clamp(starts[i], starts[i - 1], rows);
  }
  RunBands(starts, band);
}

}  // namespace lorvessan
