// Sealed files at the production cost (Argon2id interactive: 2 passes over 64 MiB): the key
// derivation alone, and the embed and the read of 1 KB and 100 KB in a 1024 x 1024 24-bit
// picture, in the layout files are sealed in now and (the FirstLayout rows) in the first one.
// The embed derives the new key while it looks for an old seal under the same key on other
// cores; the read derives once for a file of the current layout.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "crypto/sealing.h"
#include "image/image.h"
#include "noise_image.h"
#include "watermark/sealed.h"

namespace {

using namespace lorvessan;

constexpr uint32_t kSide = 1024;
const std::vector<uint8_t> kFile(1024, 0x5a);

Image& Picture() {
  static Image img = NoiseImage(kSide);
  return img;
}

void BM_SealedKeyDerivation(benchmark::State& state) {
  const SealLimits limits = SealLimits::Interactive();
  uint8_t salt[crypto_pwhash_SALTBYTES] = {1};
  SealKey key;
  for (auto _ : state) {
    const char text[] = "benchmark key";
    benchmark::DoNotOptimize(crypto_pwhash(key.data(), key.size(), text, sizeof text - 1, salt,
                                           limits.opslimit, limits.memlimit,
                                           crypto_pwhash_ALG_ARGON2ID13));
  }
}
BENCHMARK(BM_SealedKeyDerivation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void SealedEmbed(benchmark::State& state, size_t bytes, bool first_layout) {
  const std::vector<uint8_t> file(bytes, 0x5a);
  std::string error;
  bool replaced = false;
  for (auto _ : state) {
    Image picture = Picture();
    const bool ok =
        first_layout
            ? EmbedSealedFile(picture, "benchmark key", file, "f", SealLimits::Interactive(), error)
            : EmbedSealedFile(picture, "benchmark key", file, "f", SealedOptions{},
                              SealLimits::Interactive(), error, &replaced);
    if (!ok) state.SkipWithError(error.c_str());
  }
}
void BM_SealedEmbed1K(benchmark::State& state) { SealedEmbed(state, 1024, false); }
BENCHMARK(BM_SealedEmbed1K)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_SealedEmbed100K(benchmark::State& state) { SealedEmbed(state, 100 * 1024, false); }
BENCHMARK(BM_SealedEmbed100K)->Unit(benchmark::kMillisecond)->MinTime(2.0);
void BM_SealedEmbed100KFirstLayout(benchmark::State& state) {
  SealedEmbed(state, 100 * 1024, true);
}
BENCHMARK(BM_SealedEmbed100KFirstLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SealedRead1KFirstLayout(benchmark::State& state) {
  std::string error;
  Image picture = Picture();
  EmbedSealedFile(picture, "benchmark key", kFile, "one.kb", SealLimits::Interactive(), error);
  for (auto _ : state) {
    const SealedReadResult read =
        ReadSealedFile(picture, "benchmark key", SealLimits::Interactive());
    if (read.status != SealedReadStatus::kFound) state.SkipWithError("not found");
  }
}
BENCHMARK(BM_SealedRead1KFirstLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SealedRead1K(benchmark::State& state) {
  std::string error;
  EmbedSealedFile(Picture(), "benchmark key", kFile, "one.kb", SealedOptions{},
                  SealLimits::Interactive(), error);
  for (auto _ : state) {
    const SealedReadResult read =
        ReadSealedFile(Picture(), "benchmark key", SealLimits::Interactive());
    if (read.status != SealedReadStatus::kFound) state.SkipWithError("not found");
    benchmark::DoNotOptimize(read.payload.bytes.data());
  }
}
BENCHMARK(BM_SealedRead1K)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Everything but the key derivation, for the share of the walk in a small seal.
void BM_SealedEmbed1KCheapKey(benchmark::State& state) {
  std::string error;
  for (auto _ : state)
    EmbedSealedFile(Picture(), "k", kFile, "one.kb", SealedOptions{}, SealLimits::Cheapest(),
                    error);
}
BENCHMARK(BM_SealedEmbed1KCheapKey)->Unit(benchmark::kMillisecond);

// The walk alone over a full-capacity picture, for scale: the part that grows with the payload.
void BM_SealedFullCapacityEmbedCheapKey(benchmark::State& state) {
  std::vector<uint8_t> file(SealedCapacity(Picture(), SealedOptions{}) - 7, 0x33);
  std::string error;
  for (auto _ : state)
    if (!EmbedSealedFile(Picture(), "k", file, "full.kb", SealedOptions{}, SealLimits::Cheapest(),
                         error))
      state.SkipWithError(error.c_str());
  state.counters["payload_bytes"] = double(file.size());
}
BENCHMARK(BM_SealedFullCapacityEmbedCheapKey)->Unit(benchmark::kMillisecond);

}  // namespace
