// Speed of PSNR, text stamping and Screen blending on 4096 x 4096 24-bit images; of noise on
// 8-bit grey and palette pictures, the reduction to 256 colours and the free rotation; and of
// the whole-picture passes a robustness report makes at 8192 x 8192, each step on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "image/image.h"
#include "image/ops.h"
#include "image/quantize.h"
#include "image/random.h"
#include "imageops/psnr.h"
#include "photo_image.h"
#include "watermark/mixer.h"
#include "watermark/text.h"
#include "watermark/visible_text.h"

namespace lorvessan {
namespace {

// A 24-bit picture of this side holds 4096 * 4096 * 3 = 50,331,648 bytes. The larger benchmarks
// below take their side from an argument or from BigPhoto() instead.
constexpr uint32_t kSide = 4096;

// The seed fixes the whole picture: std::mt19937 yields the same sequence on every platform, so
// runs can be compared with one another.
Image Noisy(uint32_t seed) {
  Image image;
  image.Create(kSide, kSide, 24);
  std::mt19937 gen(seed);
  uint8_t* bits = image.GetBits();
  for (size_t i = 0; i < image.GetBufferSize(); i += 4) {
    const uint32_t v = gen();
    // Each 32-bit draw supplies four bytes, lowest first. The test on i + k keeps the last group
    // inside the buffer if its size is not a multiple of four.
    for (size_t k = 0; k < 4 && i + k < image.GetBufferSize(); ++k)
      bits[i + k] = uint8_t(v >> (8 * k));
  }
  return image;
}

// Built on the first call, which the benchmarks make before their timed loops, then shared for the
// life of the process. It is const, so a benchmark that writes pixels works on its own Image.
const Image& First() {
  static const Image image = Noisy(1);
  return image;
}
// A different seed from First() keeps the two pictures unequal; with equal ones the mean squared
// error would be zero and the PSNR formula would divide by it.
const Image& Second() {
  static const Image image = Noisy(2);
  return image;
}

// Call this after the timed loop, when iterations() is the final count. The product is taken in 64
// bits: at 402,653,184 bytes a pass, a signed 32-bit total would overflow on the sixth.
void SetBytes(benchmark::State& state, size_t per_iteration) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(per_iteration));
}

void BM_Psnr(benchmark::State& state) {
  const Image &a = First(), &b = Second();
  for (auto _ : state) benchmark::DoNotOptimize(PsnrOfImages(a, b));
  // Both buffers are read, hence the factor of two. The literal loop and the plain pass below
  // count the same way, so the three rates compare directly.
  SetBytes(state, 2 * a.GetBufferSize());
}
BENCHMARK(BM_Psnr)->Unit(benchmark::kMillisecond);

// The formula read literally: one double per byte.
void BM_PsnrLiteralDoubleLoop(benchmark::State& state) {
  const Image &a = First(), &b = Second();
  const uint8_t *pa = a.GetBits(), *pb = b.GetBits();
  const size_t n = a.GetBufferSize();
  for (auto _ : state) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
      const double d = double(pa[i]) - double(pb[i]);
      s += d * d;
    }
    // For two independent uniform byte streams the mean squared difference is near 10,922, its
    // root near 104.5, and the result about 7.7 dB.
    benchmark::DoNotOptimize(20 * std::log10(255 / std::sqrt(s / double(n))));
  }
  SetBytes(state, 2 * n);
}
BENCHMARK(BM_PsnrLiteralDoubleLoop)->Unit(benchmark::kMillisecond);

// The floor: read both buffers once and add their bytes.
void BM_PlainPassOverTheBytes(benchmark::State& state) {
  const Image &a = First(), &b = Second();
  const uint8_t *pa = a.GetBits(), *pb = b.GetBits();
  const size_t n = a.GetBufferSize();
  for (auto _ : state) {
    uint64_t sum = 0;
    // The total needs 64 bits: at up to 510 per pair, 50,331,648 pairs can reach about 25.7
    // billion.
    for (size_t i = 0; i < n; ++i) sum += uint32_t(pa[i]) + pb[i];
    benchmark::DoNotOptimize(sum);
  }
  SetBytes(state, 2 * n);
}
BENCHMARK(BM_PlainPassOverTheBytes)->Unit(benchmark::kMillisecond);

void BM_StampText(benchmark::State& state) {
  // One image serves all iterations, so each pass starts from whatever the previous one left in
  // it.
  Image image = First();
  text settings;
  // The space after \xA9 matters: a hex escape takes in every hex digit that follows it.
  settings.m_text = "Lorvessan \xA9 2026 - visible mark";
  settings.m_position = int(state.range(0));
  for (auto _ : state) {
    // Made anew inside the loop, so no pass inherits a colour from an earlier call, and Color() is
    // part of the measured time.
    RGBQuad colour = settings.Color();
    benchmark::DoNotOptimize(StampVisibleText(image, settings, colour));
  }
}
BENCHMARK(BM_StampText)
    ->Arg(kPositionCenter)
    ->Arg(kPositionDownRight)
    ->Arg(kPositionCorner)
    ->Unit(benchmark::kMillisecond);

void BM_ScreenBlend(benchmark::State& state) {
  Image target = First();
  Image insert = Second();
  Mixer settings;
  settings.m_type = kMixerScreen;
  settings.m_alpha = 128;
  for (auto _ : state) benchmark::DoNotOptimize(BlendVisibleImage(target, insert, settings));
  // Counts the target's bytes alone, unlike the PSNR benchmarks, which count both pictures.
  SetBytes(state, target.GetBufferSize());
}
BENCHMARK(BM_ScreenBlend)->Unit(benchmark::kMillisecond);

// Noise on an 8-bit picture: every changed pixel needs its nearest palette entry.
void NoiseOnIndexed(benchmark::State& state, bool grey) {
  Image picture = PhotoImage(uint32_t(state.range(0)));
  if (grey)
    GrayScale(picture);
  else
    picture.DecreaseBpp(8, true);
  // Each pass gets a new copy and a new generator, so neither earlier noise nor generator state
  // carries over.
  for (auto _ : state) {
    state.PauseTiming();
    Image image = picture;
    MsRandom random;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Noise(image, int(state.range(1)), random));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0));
}
void BM_NoiseGrey(benchmark::State& state) { NoiseOnIndexed(state, true); }
void BM_NoisePalette(benchmark::State& state) { NoiseOnIndexed(state, false); }
// The first argument is the side of the picture, the second the amount handed to Noise.
BENCHMARK(BM_NoiseGrey)
    ->Args({2048, 32})
    ->Args({2048, 255})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NoisePalette)
    ->Args({2048, 32})
    ->Args({2048, 255})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the GIF and PNG exports do first: a palette for the picture, Floyd-Steinberg mapping.
void BM_ReduceTo256(benchmark::State& state) {
  const Image picture = PhotoImage(uint32_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // The reduction works in place, so a reused image would already be at 8 bits on the second
    // pass.
    Image image = picture;
    state.ResumeTiming();
    benchmark::DoNotOptimize(image.DecreaseBpp(8, true));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0));
}
// The larger side has 16 times the pixels, 67,108,864 against 4,194,304; items/s is per pixel, so
// the two rates show how the cost scales.
BENCHMARK(BM_ReduceTo256)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate30(benchmark::State& state) {
  const Image picture = PhotoImage(uint32_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Image image = picture;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Rotate(image, 30.0f));
  }
  // Counts the source's pixels, taken from the argument, whatever size the rotated image has.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(0));
}
BENCHMARK(BM_Rotate30)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// The report's pictures: a photo-like one, its grey and its 256-colour forms, made once.
const Image& BigPhoto() {
  static const Image image = PhotoImage(8192);
  return image;
}
// The first call also builds BigPhoto() if needed. The conversion runs on a local copy, leaving
// the shared photo in colour for the other benchmarks.
const Image& BigGrey() {
  static const Image image = [] {
    Image grey = BigPhoto();
    GrayScale(grey);
    return grey;
  }();
  return image;
}
const Image& BigReduced() {
  static const Image image = [] {
    Image reduced = BigPhoto();
    reduced.DecreaseBpp(8, true);
    return reduced;
  }();
  return image;
}

// An operation on a fresh copy of the picture, the copy not timed.
template <class Op>
void OnCopy(benchmark::State& state, const Image& picture, Op op) {
  // The image is destroyed at the end of the loop body with the clock running again, so its
  // release is timed although its creation is not.
  for (auto _ : state) {
    state.PauseTiming();
    Image image = picture;
    state.ResumeTiming();
    benchmark::DoNotOptimize(op(image));
  }
  // Multiplying from the left keeps the whole product in 64 bits; width times height times 64
  // iterations would already pass 32 bits.
  state.SetItemsProcessed(int64_t(state.iterations()) * picture.GetWidth() * picture.GetHeight());
}

// Any value other than 24 or 8 selects the 256-colour picture, so a mistyped argument is not
// reported.
const Image& BigOf(int64_t kind) {
  return kind == 24 ? BigPhoto() : kind == 8 ? BigGrey() : BigReduced();
}
// Arguments: 24 for the photo, 8 for its grey form, 256 for its reduction to 256 colours.
void BM_GrayScale8192(benchmark::State& state) {
  OnCopy(state, BigOf(state.range(0)), [](Image& i) { return GrayScale(i); });
}
BENCHMARK(BM_GrayScale8192)->Arg(24)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Negative8192(benchmark::State& state) {
  OnCopy(state, BigOf(state.range(0)), [](Image& i) { return Negative(i); });
}
BENCHMARK(BM_Negative8192)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gamma8192(benchmark::State& state) {
  OnCopy(state, BigPhoto(), [](Image& i) { return Gamma(i, 1.25f); });
}
BENCHMARK(BM_Gamma8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TurnAndBack8192(benchmark::State& state) {
  // The second turn runs only if the first succeeds. Each pixel counts as one item although it is
  // moved twice.
  OnCopy(state, BigOf(state.range(0)),
         [](Image& i) { return Rotate(i, 90.0f) && Rotate(i, -90.0f); });
}
BENCHMARK(BM_TurnAndBack8192)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HalfTurn8192(benchmark::State& state) {
  OnCopy(state, BigOf(state.range(0)), [](Image& i) { return Rotate(i, 180.0f); });
}
BENCHMARK(BM_HalfTurn8192)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mirror8192(benchmark::State& state) {
  OnCopy(state, BigOf(state.range(0)), [](Image& i) { return Mirror(i); });
}
BENCHMARK(BM_Mirror8192)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CropTenPercent8192(benchmark::State& state) {
  // 409 is a twentieth of 8192 (409.6) cut down, and 7373 is nine tenths (7372.8) rounded up;
  // change them together with the picture's side.
  OnCopy(state, BigPhoto(), [](Image& i) { return Crop(i, 409, 409, 7373, 7373); });
}
BENCHMARK(BM_CropTenPercent8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Median8192(benchmark::State& state) {
  OnCopy(state, BigPhoto(), [](Image& i) { return Median3x3(i); });
}
BENCHMARK(BM_Median8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Thumbnail8192(benchmark::State& state) {
  // The rate is per source pixel, not per pixel of the 150 x 150 asked for.
  OnCopy(state, BigPhoto(), [](Image& i) { return Thumbnail(i, 150, 150, MakeRgb(0, 0, 0)); });
}
BENCHMARK(BM_Thumbnail8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reduction's steps one by one, and the way back to 24 bits.
void BM_ChoosePalette8192(benchmark::State& state) {
  const Image& picture = BigPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(ChoosePalette(picture, 256));
}
BENCHMARK(BM_ChoosePalette8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapToPalette8192(benchmark::State& state) {
  const Image& picture = BigPhoto();
  // Chosen before the loop, so the mapping is timed without the palette search that
  // BM_ChoosePalette8192 measures.
  const std::vector<RGBQuad> palette = ChoosePalette(picture, 256);
  for (auto _ : state) benchmark::DoNotOptimize(MapToPalette(picture, palette, true));
}
BENCHMARK(BM_MapToPalette8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RaiseTo24_8192(benchmark::State& state) {
  OnCopy(state, BigOf(state.range(0)), [](Image& i) { return i.IncreaseBpp(24); });
}
BENCHMARK(BM_RaiseTo24_8192)->Arg(8)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Copy8192(benchmark::State& state) {
  const Image& picture = BigPhoto();
  for (auto _ : state) {
    // Here the copy itself is on the clock, the cost that OnCopy leaves out, and so is its release
    // at the end of the body.
    Image copy = picture;
    benchmark::DoNotOptimize(copy.GetBits());
  }
  SetBytes(state, BigPhoto().GetBufferSize());
}
BENCHMARK(BM_Copy8192)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Psnr8192(benchmark::State& state) {
  // The library may call this function several times while settling the iteration count; the
  // static keeps the noise from being made again on each call.
  static const Image noisy = [] {
    Image image = BigPhoto();
    MsRandom random;
    Noise(image, 8, random);
    return image;
  }();
  const Image& picture = BigPhoto();
  for (auto _ : state) benchmark::DoNotOptimize(PsnrOfImages(noisy, picture));
  SetBytes(state, 2 * noisy.GetBufferSize());
}
BENCHMARK(BM_Psnr8192)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lorvessan
