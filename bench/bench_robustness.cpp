// The full robustness report (4 marks x 16 attacks) on a 1024 x 1024 photo-like picture, on one
// thread and on every core; the ratio of the two times is the speed-up of the parallel cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "image/image.h"
#include "image/random.h"
#include "imageops/robustness.h"

namespace {

using namespace lorvessan;

// Smooth shading plus strong grain, so that the DCT mark finds its coefficients as in a photo.
const Image& Photo() {
  static Image img = [] {
    constexpr uint32_t kSide = 1024;
    Image i;
    i.Create(kSide, kSide, 24);
    MsRandom grain;
    grain.Srand(7);
    for (uint32_t y = 0; y < kSide; ++y) {
      uint8_t* p = i.GetBits(y);
      for (uint32_t x = 0; x < kSide; ++x, p += 3) {
        const double shade = 128 + 60 * std::sin(x / 97.0) * std::cos(y / 53.0);
        for (int c = 0; c < 3; ++c) {
          const double v = shade + 20 * c - 20 + (grain.Rand() % 81) - 40;
          p[c] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
      }
    }
    return i;
  }();
  return img;
}

void BM_RobustnessReport(benchmark::State& state) {
  RobustnessOptions options;
  options.jobs = unsigned(state.range(0));
  RobustnessReport report;
  std::string error;
  for (auto _ : state) {
    if (!RunRobustness(Photo(), options, report, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(report.cells.data());
  }
  state.counters["cells"] = double(report.cells.size());
  state.counters["threads"] = options.jobs ? options.jobs : std::thread::hardware_concurrency();
}
// 0 means one thread per core.
BENCHMARK(BM_RobustnessReport)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
