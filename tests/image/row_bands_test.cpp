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
  ForEachWeightedRowBand(777, 4096, [](uint32_t) { return 0.0; }, [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) ++seen[y];
  });
  for (uint32_t y = 0; y < 777; ++y) ASSERT_EQ(seen[y], 1) << "row " << y;
}

}  // namespace
}  // namespace lorvessan
