// Decode and encode of a 2048 x 2048 photo-like picture in PNG and JPEG (and JPEG with the
// standard Huffman tables, for what optimised ones cost), the JPEG attack whole
// and in strips, and the reduction to 256 colours that GIF and PNG exports make. Whole-process
// comparisons with ImageMagick run the command line on files of such a picture, outside this
// program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "image/codecs/jpeg.h"
#include "image/codecs/png.h"
#include "image/image.h"

namespace {

using lorvessan::Image;

constexpr uint32_t kSide = 2048;

// Smooth gradients, a bright disc and a little sensor noise: compresses like a photo, unlike
// random bytes.
const Image& Photo() {
  static Image img = [] {
    Image i;
    i.Create(kSide, kSide, 24);
    uint32_t s = 1;
    for (uint32_t y = 0; y < kSide; ++y) {
      uint8_t* row = i.GetBits(y);
      for (uint32_t x = 0; x < kSide; ++x) {
        double u = double(x) / kSide, v = double(y) / kSide;
        double d = std::hypot(u - 0.6, v - 0.4);
        double disc = d < 0.2 ? 1.0 - d / 0.2 : 0.0;
        double c[3] = {100 + 80 * std::cos(5.0 * u * u + 3.0 * v) - 40 * disc,
                       110 + 70 * std::sin(4.0 * v - 2.0 * u) + 60 * disc,
                       120 + 90 * std::sin(6.0 * u + 1.5 * v) + 80 * disc};
        for (int k = 0; k < 3; ++k) {
          s = s * 1664525u + 1013904223u;
          int noise = int((s >> 24) % 9) - 4;
          row[3 * x + k] = uint8_t(std::clamp(int(std::lround(c[k])) + noise, 0, 255));
        }
      }
    }
    return i;
  }();
  return img;
}

const std::vector<uint8_t>& Encoded(int format) {
  static std::vector<uint8_t> png, jpeg;
  std::vector<uint8_t>& out = format == lorvessan::kFormatPng ? png : jpeg;
  if (out.empty()) Photo().Encode(out, format);
  return out;
}

void BM_Encode(benchmark::State& state, int format) {
  const Image& img = Photo();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!img.Encode(out, format)) state.SkipWithError(img.GetLastError().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// The JPEG encoder's settings with libjpeg's standard Huffman tables instead of tables made
// for the picture: BM_Encode/jpeg against this is what the smaller file costs in time, and the
// two byte counters are the saving.
void BM_EncodeJpegStandardTables(benchmark::State& state) {
  const Image& img = Photo();
  unsigned long size = 0;
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, img.GetJpegQuality(), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < kSide) {
      JSAMPROW row = const_cast<uint8_t*>(img.GetBits(kSide - 1 - cinfo.next_scanline));
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
  }
  state.counters["bytes"] = double(size);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_Decode(benchmark::State& state, int format) {
  const std::vector<uint8_t>& data = Encoded(format);
  Image img;
  for (auto _ : state) {
    if (!img.Decode(data.data(), data.size(), format))
      state.SkipWithError(img.GetLastError().c_str());
    benchmark::DoNotOptimize(img.GetBits(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// The same PNG through libpng alone, the reader files of other kinds still take: the yardstick
// for the direct path BM_Decode/png takes.
void BM_DecodePngWithLibpng(benchmark::State& state) {
  const std::vector<uint8_t>& data = Encoded(lorvessan::kFormatPng);
  Image img;
  lorvessan::CodecError error;
  for (auto _ : state) {
    if (!lorvessan::detail::DecodePngWithLibpng(data, img, error))
      state.SkipWithError(error.why.c_str());
    benchmark::DoNotOptimize(img.GetBits(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_ReduceTo256Colours(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Image img;
    img.Copy(Photo());
    state.ResumeTiming();
    img.DecreaseBpp(8, true, nullptr, 0);
    benchmark::DoNotOptimize(img.GetBits(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// A batch target's work without its files: decode a 1024 x 768 JPEG and encode it again, on one
// thread and on every core at once. The items/s ratio of the two is the scaling this machine
// allows the batch's --jobs before any file is read or written.
const std::vector<uint8_t>& BatchSizedJpeg() {
  static std::vector<uint8_t> data = [] {
    Image part;
    part.Create(1024, 768, 24);
    for (uint32_t y = 0; y < 768; ++y) std::copy_n(Photo().GetBits(y), 1024 * 3, part.GetBits(y));
    std::vector<uint8_t> out;
    part.Encode(out, lorvessan::kFormatJpg);
    return out;
  }();
  return data;
}

void BM_JpegRoundTripPerThread(benchmark::State& state) {
  const std::vector<uint8_t>& data = BatchSizedJpeg();
  for (auto _ : state) {
    Image img;  // a fresh image per target, as the batch has
    std::vector<uint8_t> out;
    if (!img.Decode(data.data(), data.size(), lorvessan::kFormatJpg) ||
        !img.Encode(out, lorvessan::kFormatJpg))
      state.SkipWithError(img.GetLastError().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The robustness report's JPEG attack on the 2048 x 2048 photo: the whole picture on one thread,
// and coded in strips on every core (the same bytes come out). Real time: the strips' threads
// do the work.
void BM_JpegAttack(benchmark::State& state, bool strips) {
  for (auto _ : state) {
    state.PauseTiming();
    Image img = Photo();
    state.ResumeTiming();
    img.SetJpegQuality(75);
    std::vector<uint8_t> bytes;
    const bool ok = strips ? lorvessan::JpegRoundTripInStrips(img, 75)
                           : img.Encode(bytes, lorvessan::kFormatJpg) &&
                                 img.Decode(bytes.data(), bytes.size(), lorvessan::kFormatJpg);
    if (!ok) state.SkipWithError(img.GetLastError().c_str());
    benchmark::DoNotOptimize(img.GetBits(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK_CAPTURE(BM_Encode, png, lorvessan::kFormatPng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, png, lorvessan::kFormatPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngWithLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, jpeg, lorvessan::kFormatJpg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpegStandardTables)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpeg, lorvessan::kFormatJpg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceTo256Colours)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegAttack, whole, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegAttack, strips, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegRoundTripPerThread)
    ->Threads(1)
    ->Threads(int(std::max(1u, std::thread::hardware_concurrency())))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
