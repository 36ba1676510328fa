// Patchwork position selection on a 2048 x 2048 true-colour buffer: the bitmap membership test
// against the scan of all accepted positions it replaces, side by side, and a whole embedding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "image/random.h"
#include "watermark/patchwork.h"

namespace {

using namespace lorvessan;

// Times three loops over one fixed pseudo-random buffer, which is built on first use and then
// shared read-only. Each iteration reseeds the shared generator with 12345, so both selection
// methods start from the same random state and their times can be compared. The embedding loop
// marks its own copy, leaving the common buffer unchanged.
const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> b(size_t{2048} * 3 * 2048);
    uint32_t x = 1;
    for (uint8_t& v : b) {
      x = x * 1103515245u + 12345u;
      // The top byte is used because the low bits of this generator repeat quickly; the lowest one
      // merely alternates.
      v = uint8_t(x >> 24);
    }
    return b;
  }();
  return buffer;
}

// The first form: every candidate compared with the accepted positions in order.
void SelectByLinearScan(const uint8_t* reference, uint64_t size, std::vector<int32_t>& positions) {
  MsRandom& rng = SharedRandom();
  for (int i = 0; i < kPatchworkPositionCount; ++i) {
    int p;
    bool repeat;
    // Ends only if the buffer offers enough distinct reachable offsets with values from 2 to 253.
    do {
      p = rng.Rand();
      while (uint64_t(p) >= size || reference[p] > 253 || reference[p] < 2) p = rng.Rand();
      // Only the first i entries are searched: later slots still hold zeros or the previous
      // iteration's positions, which would wrongly count as repeats. With i = 0 the range is empty
      // and the candidate is accepted.
      repeat = std::find(positions.begin(), positions.begin() + i, p) != positions.begin() + i;
    } while (repeat);
    positions[size_t(i)] = p;
  }
}

void BM_SelectWithBitmap(benchmark::State& state) {
  std::vector<int32_t> positions(kPatchworkPositionCount);
  for (auto _ : state) {
    SharedRandom().Srand(12345);
    SelectPatchworkPositions(Buffer().data(), Buffer().size(), positions);
    benchmark::DoNotOptimize(positions.data());
  }
}
BENCHMARK(BM_SelectWithBitmap)->Unit(benchmark::kMillisecond);

void BM_SelectWithLinearScan(benchmark::State& state) {
  std::vector<int32_t> positions(kPatchworkPositionCount);
  for (auto _ : state) {
    SharedRandom().Srand(12345);
    SelectByLinearScan(Buffer().data(), Buffer().size(), positions);
    benchmark::DoNotOptimize(positions.data());
  }
}
BENCHMARK(BM_SelectWithLinearScan)->Unit(benchmark::kMillisecond);

void BM_EmbedAndRead(benchmark::State& state) {
  std::vector<uint8_t> image = Buffer();
  std::vector<int32_t> positions(kPatchworkPositionCount);
  for (auto _ : state) {
    SharedRandom().Srand(12345);
    SelectPatchworkPositions(Buffer().data(), Buffer().size(), positions);
    ApplyPatchwork(image.data(), positions);
    benchmark::DoNotOptimize(SumPatchworkPairs(image.data(), positions));
    state.PauseTiming();
    // Undoes the marking outside the timed section, so changes do not pile up; this relies on
    // every position being below 32768.
    std::copy(Buffer().begin(), Buffer().begin() + 32768, image.begin());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EmbedAndRead)->Unit(benchmark::kMillisecond);

}  // namespace
