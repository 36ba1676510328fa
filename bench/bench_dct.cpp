// The DCT mark on 1024^2 and 2048^2 greyscale buffers: one transform, a whole embedding and a
// whole reading, against a bare FFTW execution of the same two-dimensional DCT.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <vector>

#include "matrix/velm_dct.h"
#include "watermark/bitstring.h"
#include "watermark/dct_watermark.h"

namespace {

using namespace lorvessan;

std::vector<uint8_t> GreyBuffer(int32_t n, uint32_t salt) {
  std::vector<uint8_t> b(size_t(n) * size_t(n));
  uint32_t x = salt;
  for (uint8_t& v : b) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(30 + (x >> 16) % 196);
  }
  return b;
}

const std::vector<uint8_t>& MessageBits() {
  static const std::vector<uint8_t> bits = PayloadToBits(std::vector<uint8_t>(200, 'M'));
  return bits;
}

// The baseline: an estimated REDFT10 x REDFT10 plan executed in place, nothing else.
void BM_BareFftwDct(benchmark::State& state) {
  const int n = int(state.range(0));
  double* data = fftw_alloc_real(size_t(n) * size_t(n));
  fftw_plan plan = fftw_plan_r2r_2d(n, n, data, data, FFTW_REDFT10, FFTW_REDFT10, FFTW_ESTIMATE);
  std::vector<uint8_t> grey = GreyBuffer(n, 1);
  for (size_t i = 0; i < grey.size(); ++i) data[i] = grey[i];
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(data[0]);
  }
  fftw_destroy_plan(plan);
  fftw_free(data);
}
BENCHMARK(BM_BareFftwDct)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_VelmForwardDct(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> grey = GreyBuffer(n, 1);
  CMatrix block = BuildDctBlock(grey.data(), uint32_t(n), n);
  VelmImageRoutines dct;
  dct.DCT(&block, nullptr, 1);  // the plan is made once per size, outside the timing
  for (auto _ : state) {
    dct.DCT(&block, nullptr, 1);
    benchmark::DoNotOptimize(block.Elements()[0]);
  }
}
BENCHMARK(BM_VelmForwardDct)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_DctEmbed(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> grey = GreyBuffer(n, 1);
  VelmImageRoutines dct;
  CMatrix warm(n, n);
  dct.DCT(&warm, nullptr, 1);
  dct.DCT(&warm, nullptr, -1);
  for (auto _ : state) {
    CMatrix block = BuildDctBlock(grey.data(), uint32_t(n), n);
    dct.DCT(&block, nullptr, 1);
    EmbedDctBits(block, MessageBits(), 100);
    dct.DCT(&block, nullptr, -1);
    WriteDctBlock(block, grey.data(), uint32_t(n));
  }
}
BENCHMARK(BM_DctEmbed)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_DctRead(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> marked = GreyBuffer(n, 1);
  std::vector<uint8_t> original = GreyBuffer(n, 2);
  VelmImageRoutines first, second;
  CMatrix warm(n, n);
  first.DCT(&warm, nullptr, 1);
  for (auto _ : state) {
    CMatrix m1 = BuildDctBlock(marked.data(), uint32_t(n), n);
    first.DCT(&m1, nullptr, 1);
    CMatrix m2 = BuildDctBlock(original.data(), uint32_t(n), n);
    second.DCT(&m2, nullptr, 1);
    std::string text = DctSlotsToText(ReadDctSlots(m1, m2, 100, DctSlotCount(uint32_t(n), uint32_t(n))));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DctRead)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
