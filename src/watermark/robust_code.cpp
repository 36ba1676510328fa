#include "watermark/robust_code.h"

#include <array>
#include <bit>
#include <limits>

namespace lorvessan {

namespace {

// Tap masks over the seven-bit register, the newest input in bit 6.
constexpr std::array<uint32_t, kConvRate> kGenerators = {0133, 0171, 0165};
constexpr int kStates = 1 << kConvTailBits;

// The three output bits for the register (new input << 6 | previous six inputs), in bits 2..0.
constexpr uint32_t ConvOutputs(uint32_t reg) {
  uint32_t out = 0;
  for (uint32_t g : kGenerators) out = (out << 1) | (std::popcount(reg & g) & 1u);
  return out;
}

}  // namespace

uint32_t Crc24(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xB704CEu;
  for (uint8_t b : bytes) {
    crc ^= uint32_t(b) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if (crc & 0x1000000u) crc ^= 0x864CFBu;
    }
  }
  return crc & 0xFFFFFFu;
}

std::vector<uint8_t> ConvEncode(std::span<const uint8_t> bits) {
  std::vector<uint8_t> out;
  out.reserve(ConvCodedLength(bits.size()));
  uint32_t state = 0;
  auto push = [&](uint32_t input) {
    const uint32_t reg = (input << kConvTailBits) | state;
    const uint32_t o = ConvOutputs(reg);
    for (int j = kConvRate - 1; j >= 0; --j) out.push_back(uint8_t((o >> j) & 1u));
    state = reg >> 1;
  };
  for (uint8_t b : bits) push(b & 1u);
  for (int i = 0; i < kConvTailBits; ++i) push(0);
  return out;
}

std::vector<uint8_t> ViterbiDecode(std::span<const float> soft, size_t info_bits) {
  const size_t steps = info_bits + kConvTailBits;
  if (soft.size() != ConvCodedLength(info_bits)) return {};
  constexpr float kUnreached = -std::numeric_limits<float>::infinity();
  std::array<float, kStates> metric, next;
  metric.fill(kUnreached);
  metric[0] = 0.0f;
  // survivors[t][s]: the input bit that led into state s at step t, and the state it came from.
  std::vector<std::array<uint8_t, kStates>> from(steps);
  for (size_t t = 0; t < steps; ++t) {
    next.fill(kUnreached);
    const float* y = soft.data() + t * kConvRate;
    const uint32_t inputs = t < info_bits ? 2 : 1;  // the tail only carries zeros
    for (uint32_t s = 0; s < kStates; ++s) {
      if (metric[s] == kUnreached) continue;
      for (uint32_t u = 0; u < inputs; ++u) {
        const uint32_t reg = (u << kConvTailBits) | s;
        const uint32_t o = ConvOutputs(reg);
        float m = metric[s];
        for (int j = 0; j < kConvRate; ++j) m += ((o >> (kConvRate - 1 - j)) & 1u) ? -y[j] : y[j];
        const uint32_t ns = reg >> 1;
        if (m > next[ns]) {
          next[ns] = m;
          from[t][ns] = uint8_t(s);
        }
      }
    }
    metric = next;
  }
  // The zero tail ends every path in state 0; walk back from there.
  std::vector<uint8_t> bits(steps);
  uint32_t s = 0;
  for (size_t t = steps; t-- > 0;) {
    bits[t] = uint8_t((s >> (kConvTailBits - 1)) & 1u);
    s = from[t][s];
  }
  bits.resize(info_bits);
  return bits;
}

}  // namespace lorvessan
