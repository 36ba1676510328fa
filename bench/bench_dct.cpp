// The DCT mark on square greyscale buffers: one transform, a round trip, a whole embedding and a
// whole reading, against a bare FFTW execution of the same two-dimensional DCT and against the
// direct separable DCT (a cosine table multiplied in, O(N^3)) that a plain implementation would
// use.
//
// The direct transform takes seconds per round trip at 2048^2 (three times that for embed plus
// read), so its 2048^2 runs are registered only when LORVESSAN_BENCH_NAIVE_2048=1 is set; it
// runs at 256^2, 512^2 and 1024^2 otherwise.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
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

// ---- The direct transform --------------------------------------------------------------------

// The orthonormal DCT-II matrix C (C[k][i] = c(k) cos(pi (2i + 1) k / 2N)) and its transpose,
// made once per size like the FFTW plans, so no cos() runs inside the timed loops.
struct CosineTable {
  std::vector<double> c;
  std::vector<double> ct;
};

const CosineTable& Cosines(int32_t n) {
  static std::map<int32_t, std::unique_ptr<CosineTable>> tables;  // benchmarks run on one thread
  auto it = tables.find(n);
  if (it != tables.end()) return *it->second;
  auto table = std::make_unique<CosineTable>();
  const size_t un = size_t(n);
  table->c.resize(un * un);
  table->ct.resize(un * un);
  for (size_t k = 0; k < un; ++k) {
    const double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / double(n));
    for (size_t i = 0; i < un; ++i) {
      const double value =
          scale * std::cos(std::numbers::pi * double(2 * i + 1) * double(k) / (2.0 * double(n)));
      table->c[k * un + i] = value;
      table->ct[i * un + k] = value;
    }
  }
  return *tables.emplace(n, std::move(table)).first->second;
}

// out = left * right for row-major n x n matrices. The innermost loop runs along a row of
// `right` and of `out` (unit stride, no reduction), the order a compiler can vectorise. GCC at
// -O2 vectorises only loops without a remainder, so the baseline is given the cost model -O3
// would use; otherwise it would be slower than a plain build of it need be.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic")))
#endif
void Multiply(const double* __restrict left, const double* __restrict right,
              double* __restrict out, size_t n) {
  std::fill(out, out + n * n, 0.0);
  for (size_t r = 0; r < n; ++r) {
    double* __restrict out_row = out + r * n;
    for (size_t i = 0; i < n; ++i) {
      const double a = left[r * n + i];
      const double* __restrict right_row = right + i * n;
      for (size_t k = 0; k < n; ++k) out_row[k] += a * right_row[k];
    }
  }
}

// Forward Y = C X C^T: each row transformed (X C^T), then each column (C times that).
// Inverse X = C^T Y C the same way. 2 N^3 multiply-adds either direction, in place.
void NaiveDct(CMatrix& m, int direction) {
  const int32_t n = m.GetNumColumns();
  const size_t un = size_t(n);
  const CosineTable& table = Cosines(n);
  const double* rows = direction == 1 ? table.ct.data() : table.c.data();
  const double* columns = direction == 1 ? table.c.data() : table.ct.data();
  double* data = m.MutableElements();
  std::vector<double> half(un * un);
  Multiply(data, rows, half.data(), un);
  Multiply(columns, half.data(), data, un);
}

// The baseline is only worth timing if it computes what ours computes: both directions on an
// odd and an even size, elementwise within 1e-9.
bool NaiveAgreesWithOurs() {
  static const bool agrees = [] {
    for (int32_t n : {37, 64}) {
      std::vector<uint8_t> grey = GreyBuffer(n, uint32_t(n));
      CMatrix input = BuildDctBlock(grey.data(), uint32_t(n), n);
      for (int direction : {1, -1}) {
        CMatrix ours, naive(input);  // NaiveDct detaches the shared block before writing
        VelmImageRoutines().DCT(&input, &ours, direction);
        NaiveDct(naive, direction);
        for (size_t i = 0; i < size_t(n) * size_t(n); ++i)
          if (std::fabs(ours.Elements()[i] - naive.Elements()[i]) > 1e-9) return false;
      }
    }
    return true;
  }();
  return agrees;
}

void OurSizes(benchmark::internal::Benchmark* b) {
  for (int n : {256, 512, 1024, 2048}) b->Arg(n);
}

void NaiveSizes(benchmark::internal::Benchmark* b) {
  for (int n : {256, 512, 1024}) b->Arg(n);
  const char* big = std::getenv("LORVESSAN_BENCH_NAIVE_2048");
  if (big && std::strcmp(big, "1") == 0) b->Arg(2048);
}

// ---- FFTW alone and our transform ------------------------------------------------------------

// An estimated REDFT10 x REDFT10 plan executed in place, nothing else.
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

void BM_VelmDctRoundTrip(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> grey = GreyBuffer(n, 1);
  CMatrix block = BuildDctBlock(grey.data(), uint32_t(n), n);
  VelmImageRoutines dct;
  dct.DCT(&block, nullptr, 1);
  dct.DCT(&block, nullptr, -1);
  for (auto _ : state) {
    dct.DCT(&block, nullptr, 1);
    dct.DCT(&block, nullptr, -1);
    benchmark::DoNotOptimize(block.Elements()[0]);
  }
}
BENCHMARK(BM_VelmDctRoundTrip)->Apply(OurSizes)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_DctEmbed)->Apply(OurSizes)->Unit(benchmark::kMillisecond);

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
    std::string text =
        DctSlotsToText(ReadDctSlots(m1, m2, 100, DctSlotCount(uint32_t(n), uint32_t(n))));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DctRead)->Apply(OurSizes)->Unit(benchmark::kMillisecond);

// ---- The same work with the direct transform -------------------------------------------------

void BM_NaiveDctRoundTrip(benchmark::State& state) {
  if (!NaiveAgreesWithOurs()) {
    state.SkipWithError("the direct DCT disagrees with ours");
    return;
  }
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> grey = GreyBuffer(n, 1);
  CMatrix block = BuildDctBlock(grey.data(), uint32_t(n), n);
  Cosines(n);
  for (auto _ : state) {
    NaiveDct(block, 1);
    NaiveDct(block, -1);
    benchmark::DoNotOptimize(block.Elements()[0]);
  }
}
BENCHMARK(BM_NaiveDctRoundTrip)->Apply(NaiveSizes)->Unit(benchmark::kMillisecond);

void BM_NaiveDctEmbed(benchmark::State& state) {
  if (!NaiveAgreesWithOurs()) {
    state.SkipWithError("the direct DCT disagrees with ours");
    return;
  }
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> grey = GreyBuffer(n, 1);
  Cosines(n);
  for (auto _ : state) {
    CMatrix block = BuildDctBlock(grey.data(), uint32_t(n), n);
    NaiveDct(block, 1);
    EmbedDctBits(block, MessageBits(), 100);
    NaiveDct(block, -1);
    WriteDctBlock(block, grey.data(), uint32_t(n));
  }
}
BENCHMARK(BM_NaiveDctEmbed)->Apply(NaiveSizes)->Unit(benchmark::kMillisecond);

void BM_NaiveDctRead(benchmark::State& state) {
  if (!NaiveAgreesWithOurs()) {
    state.SkipWithError("the direct DCT disagrees with ours");
    return;
  }
  const int32_t n = int32_t(state.range(0));
  std::vector<uint8_t> marked = GreyBuffer(n, 1);
  std::vector<uint8_t> original = GreyBuffer(n, 2);
  Cosines(n);
  for (auto _ : state) {
    CMatrix m1 = BuildDctBlock(marked.data(), uint32_t(n), n);
    NaiveDct(m1, 1);
    CMatrix m2 = BuildDctBlock(original.data(), uint32_t(n), n);
    NaiveDct(m2, 1);
    std::string text =
        DctSlotsToText(ReadDctSlots(m1, m2, 100, DctSlotCount(uint32_t(n), uint32_t(n))));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_NaiveDctRead)->Apply(NaiveSizes)->Unit(benchmark::kMillisecond);

}  // namespace
