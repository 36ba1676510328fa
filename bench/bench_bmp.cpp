// BMP load and save of a 4096 x 4096 24-bit image, beside a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "image/image.h"
#include "noise_image.h"

namespace {

using lorvessan::Image;

constexpr uint32_t kSide = 4096;

const Image& Noise() {
  static Image img = NoiseImage(kSide);
  return img;
}

std::string TempPath() {
  return (std::filesystem::temp_directory_path() / "lorvessan-bench.bmp").string();
}

void BM_Memcpy(benchmark::State& state) {
  const Image& img = Noise();
  std::vector<uint8_t> dst(img.GetBufferSize());
  for (auto _ : state) {
    std::memcpy(dst.data(), img.GetBits(0), dst.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The floors of the two jobs: the same bytes written to a fresh file and renamed over the old
// one, and read from the file into fresh memory, with no format work at all.
void BM_WriteFloor(benchmark::State& state) {
  const Image& img = Noise();
  std::string path = TempPath();
  std::string temp = path + ".floor";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    FILE* f = std::fopen(temp.c_str(), "wb");
    std::fwrite(img.GetBits(0), 1, img.GetBufferSize(), f);
    std::fclose(f);
    std::rename(temp.c_str(), path.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.GetBufferSize()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteFloor)->Unit(benchmark::kMillisecond);

void BM_ReadFloor(benchmark::State& state) {
  const Image& img = Noise();
  std::string path = TempPath();
  img.Save(path, lorvessan::kFormatBmp);
  for (auto _ : state) {
    std::vector<uint8_t> data(std::filesystem::file_size(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.GetBufferSize()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond);

// A save to a new file, as a conversion makes.
void BM_BmpSave(benchmark::State& state) {
  const Image& img = Noise();
  std::string path = TempPath();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    if (!img.Save(path, lorvessan::kFormatBmp)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.GetBufferSize()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_BmpSave)->Unit(benchmark::kMillisecond);

// Replacing a file also flushes the new data to disk before the rename.
void BM_BmpSaveOverExisting(benchmark::State& state) {
  const Image& img = Noise();
  std::string path = TempPath();
  for (auto _ : state) {
    if (!img.Save(path, lorvessan::kFormatBmp)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.GetBufferSize()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_BmpSaveOverExisting)->Unit(benchmark::kMillisecond);

void BM_BmpLoad(benchmark::State& state) {
  const Image& img = Noise();
  std::string path = TempPath();
  img.Save(path, lorvessan::kFormatBmp);
  for (auto _ : state) {
    Image loaded;
    if (!loaded.Load(path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded.GetBits(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(img.GetBufferSize()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond);

}  // namespace
