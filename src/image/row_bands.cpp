#include "image/row_bands.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lorvessan {

void ForEachRowBand(uint32_t rows, uint64_t pixels_per_row,
                    const std::function<void(uint32_t first, uint32_t end)>& band) {
  constexpr uint64_t kPixelsPerBand = uint64_t{1} << 16;
  const uint64_t pixels = uint64_t{rows} * pixels_per_row;
  uint64_t bands = std::max(1u, std::thread::hardware_concurrency());
  bands = std::min({bands, uint64_t{rows}, std::max<uint64_t>(1, pixels / kPixelsPerBand)});
  if (bands <= 1) {
    if (rows > 0) band(0, rows);
    return;
  }
  std::exception_ptr failure;
  std::mutex mutex;
  auto run = [&](uint32_t first, uint32_t end) {
    try {
      band(first, end);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  auto start = [&](uint64_t i) { return uint32_t(rows * i / bands); };
  std::vector<std::thread> workers;
  for (uint64_t i = 1; i < bands; ++i) {
    try {
      workers.emplace_back(run, start(i), start(i + 1));
    } catch (const std::system_error&) {
      run(start(i), start(i + 1));  // no thread to be had: the bands are independent, do it here
    }
  }
  run(0, start(1));
  for (std::thread& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lorvessan
