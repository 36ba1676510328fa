// The robust mark: embedding at 1024^2 and 4096^2 (its whole-picture passes in row bands on all
// cores), reading a marked copy (the first candidate is right) and an unmarked one (every search
// runs: the worst case).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "image/image.h"
#include "image/ops.h"
#include "watermark/robust_mark.h"

namespace {

using namespace lorvessan;

constexpr const char* kKey = "bench key";
constexpr uint64_t kId = 0x0123456789ABCDEFull;

// A real photo scaled to side x side, so that the mask and the search see photo statistics.
const Image& PhotoAt(uint32_t side) {
  static std::map<uint32_t, Image> cache;
  auto it = cache.find(side);
  if (it == cache.end()) {
    Image image;
    image.Load(std::string(LORVESSAN_TEST_DATA) + "/robust/astronaut.jpg");
    Resample2(image, side, side);
    it = cache.emplace(side, std::move(image)).first;
  }
  return it->second;
}

const Image& MarkedAt(uint32_t side) {
  static std::map<uint32_t, Image> cache;
  auto it = cache.find(side);
  if (it == cache.end()) {
    Image image = PhotoAt(side);
    EmbedRobustMark(image, kKey, kId);
    it = cache.emplace(side, std::move(image)).first;
  }
  return it->second;
}

void BM_RobustEmbed(benchmark::State& state) {
  const Image& photo = PhotoAt(uint32_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Image image = photo;
    state.ResumeTiming();
    const RobustEmbedResult r = EmbedRobustMark(image, kKey, kId);
    if (!r.ok) state.SkipWithError(r.message.c_str());
  }
}
BENCHMARK(BM_RobustEmbed)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_RobustReadMarked(benchmark::State& state) {
  const Image& image = MarkedAt(uint32_t(state.range(0)));
  for (auto _ : state) {
    const RobustReadResult r = ReadRobustMark(image, kKey);
    if (!r.found) state.SkipWithError("mark not found");
  }
}
BENCHMARK(BM_RobustReadMarked)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_RobustReadUnmarked(benchmark::State& state) {
  const Image& image = PhotoAt(uint32_t(state.range(0)));
  for (auto _ : state) {
    const RobustReadResult r = ReadRobustMark(image, kKey);
    if (r.found) state.SkipWithError("false find");
  }
}
BENCHMARK(BM_RobustReadUnmarked)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
