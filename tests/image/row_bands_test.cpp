// Bands of rows split by weight: every row once, and the heavy rows spread over more bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "image/row_bands.h"

namespace lorvessan {
namespace {

TEST(RowBands, CoverEveryRowOnceInBandsOfTheLeastSize) {
  struct Case {
    uint32_t rows;
    uint64_t pixels_per_row;
  };
  constexpr uint64_t kLeastPixels = uint64_t{1} << 16;
  for (const Case c : {Case{0, 1024}, Case{1, 1024}, Case{63, 1024}, Case{129, 1024},
                       Case{1000, 65536}, Case{5, 65536}}) {
    std::vector<std::atomic<int>> seen(c.rows);
    std::atomic<size_t> bands{0}, short_bands{0};
    ForEachRowBand(c.rows, c.pixels_per_row, [&](uint32_t begin, uint32_t end) {
      ++bands;
      if ((end - begin) * c.pixels_per_row < kLeastPixels && end - begin < c.rows) ++short_bands;
      for (uint32_t r = begin; r < end; ++r) ++seen[r];
    });
    for (uint32_t r = 0; r < c.rows; ++r) EXPECT_EQ(seen[r], 1) << c.rows << " rows, row " << r;
    EXPECT_EQ(short_bands, 0u) << c.rows << " rows";
    EXPECT_LE(bands, std::max(1u, std::thread::hardware_concurrency())) << c.rows << " rows";
  }
}

TEST(RowBands, WeightedBandsCoverEveryRowOnceAndShareTheWeight) {
  const uint32_t rows = 3000;
  // All the cost in the middle tenth, none elsewhere: the shape of a turned canvas, sharpened.
  auto weight = [](uint32_t y) { return y >= 1350 && y < 1650 ? 100.0 : 0.0; };
  std::vector<std::atomic<int>> seen(rows);
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> bands;
  ForEachWeightedRowBand(rows, 4096, weight, [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) ++seen[y];
    std::lock_guard<std::mutex> lock(mutex);
    bands.emplace_back(first, end);
  });
  for (uint32_t y = 0; y < rows; ++y) ASSERT_EQ(seen[y], 1) << "row " << y;
  if (std::thread::hardware_concurrency() < 2) return;
  // Each band holds about an equal share of the heavy rows, so none holds them all.
  for (const auto& [first, end] : bands) {
    const uint32_t heavy = std::max(0, int(std::min(end, 1650u)) - int(std::max(first, 1350u)));
    EXPECT_LT(heavy, 300u) << first << " .. " << end;
  }
}

TEST(RowBands, WeightedBandsOfNoWeightStillCoverEveryRow) {
  std::vector<std::atomic<int>> seen(777);
  ForEachWeightedRowBand(
      777, 4096, [](uint32_t) { return 0.0; },
      [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) ++seen[y];
      });
  for (uint32_t y = 0; y < 777; ++y) ASSERT_EQ(seen[y], 1) << "row " << y;
}

}  // namespace
}  // namespace lorvessan
