// LSB embed and read of a full-capacity payload in a 4096 x 4096 24-bit image. Throughput is
// counted in bytes of image (the pixel buffer the slots are spread over), not of payload.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/blowfish.h"
#include "crypto/xor_cipher.h"
#include "image/image.h"
#include "noise_image.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"

namespace {

using namespace lorvessan;

constexpr uint32_t kSide = 4096;

Image& Noise() {
  static Image img = NoiseImage(kSide);
  return img;
}

std::span<uint8_t> Buffer() { return {Noise().GetBits(0), Noise().GetBufferSize()}; }

std::vector<uint8_t> FullPayload(uint32_t offset) {
  std::vector<uint8_t> payload(LsbCapacity(Buffer().size(), offset));
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31 + 7);
  return payload;
}

void SetImageBytes(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Buffer().size()));
}

void BM_LsbEmbed(benchmark::State& state) {
  const uint32_t offset = uint32_t(state.range(0));
  std::vector<uint8_t> payload = FullPayload(offset);
  for (auto _ : state) {
    std::vector<uint8_t> bits = PayloadToBits(payload);
    EmbedLsbBits(Buffer(), bits, bits.size(), offset);
    benchmark::ClobberMemory();
  }
  SetImageBytes(state);
  state.counters["payload_bytes"] = double(payload.size());
}
BENCHMARK(BM_LsbEmbed)->Arg(kLsbKey1Offset)->Arg(kLsbKey2Offset)->Unit(benchmark::kMillisecond);

void BM_LsbRead(benchmark::State& state) {
  const uint32_t offset = uint32_t(state.range(0));
  for (auto _ : state) {
    std::vector<uint8_t> data = PackBits(ExtractLsbBits(Buffer(), offset));
    benchmark::DoNotOptimize(data.data());
  }
  SetImageBytes(state);
}
BENCHMARK(BM_LsbRead)->Arg(kLsbKey1Offset)->Arg(kLsbKey2Offset)->Unit(benchmark::kMillisecond);

// The ciphers on the same full payload, for scale: both are small beside the slot walk.
void BM_XorFullPayload(benchmark::State& state) {
  std::vector<uint8_t> payload = FullPayload(kLsbKey1Offset);
  for (auto _ : state) {
    XorPayload(payload, "abcdefgh");
    benchmark::DoNotOptimize(payload.data());
  }
  SetImageBytes(state);
}
BENCHMARK(BM_XorFullPayload)->Unit(benchmark::kMillisecond);

void BM_BlowfishFullPayload(benchmark::State& state) {
  std::vector<uint8_t> payload = FullPayload(kLsbKey1Offset);
  CBlowfishCipher cipher("benchmark key");
  for (auto _ : state) {
    (void)cipher.EncryptEcb(payload);
    benchmark::DoNotOptimize(payload.data());
  }
  SetImageBytes(state);
}
BENCHMARK(BM_BlowfishFullPayload)->Unit(benchmark::kMillisecond);

}  // namespace
