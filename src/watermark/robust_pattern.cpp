#include "watermark/robust_pattern.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "watermark/robust_code.h"

namespace lorvessan {

namespace {

// SplitMix64: small, fast and well mixed; each pattern draws from its own stream so that a
// change to one never shifts another.
class KeyStream {
 public:
  KeyStream(uint64_t key_hash, uint64_t purpose)
      : state_(key_hash ^ (purpose * 0x9E3779B97F4A7C15ull)) {
    Next();
  }
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t((Next() >> 32) * n >> 32); }
  double Unit() { return double(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

uint64_t HashKey(std::string_view key) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a, then stirred by the streams
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h ^ (uint64_t(key.size()) << 56);
}

enum Purpose : uint64_t { kTemplate = 1, kPilot = 2, kPermutation = 3, kSigns = 4 };

// Angles within this many degrees of a multiple of 45 are left to the JPEG block grid and the
// picture's own edges, which put energy along the axes and diagonals.
constexpr double kAxisClearance = 7.0;
constexpr double kPeakSeparation = 9.0;
constexpr double kMinRadius = 0.125 * kRobustTile;
constexpr double kMaxRadius = 0.2 * kRobustTile;

double AngleGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180.0 - d);
}

std::array<RobustSinusoid, kRobustTemplatePeaks> DrawTemplate(uint64_t hash) {
  KeyStream rng(hash, kTemplate);
  std::array<RobustSinusoid, kRobustTemplatePeaks> out;
  std::vector<double> angles;
  const int reach = int(kMaxRadius);
  while (angles.size() < out.size()) {
    const int u = int(rng.Below(2 * reach + 1)) - reach;
    const int v = int(rng.Below(reach + 1));
    const double r = std::hypot(u, v);
    if (r < kMinRadius || r > kMaxRadius) continue;
    const double a = std::atan2(v, u) * 180.0 / std::numbers::pi;
    if (AngleGap(a, std::round(a / 45.0) * 45.0) < kAxisClearance) continue;
    if (std::any_of(angles.begin(), angles.end(),
                    [&](double b) { return AngleGap(a, b) < kPeakSeparation; }))
      continue;
    out[angles.size()] = {u, v, float(rng.Unit() * 2.0 * std::numbers::pi)};
    angles.push_back(a);
  }
  return out;
}

}  // namespace

RobustPattern MakeRobustPattern(std::string_view key) {
  const uint64_t hash = HashKey(key);
  RobustPattern p;
  p.sinusoids = DrawTemplate(hash);

  KeyStream pilot(hash, kPilot);
  p.pilot_chips.resize(kRobustChipCount);
  for (int8_t& s : p.pilot_chips) s = (pilot.Next() >> 63) ? 1 : -1;

  // Chip k of a keyed shuffle carries coded bit k mod 282, so every bit gets 14 or 15 chips
  // scattered over the tile.
  KeyStream perm(hash, kPermutation);
  std::vector<uint16_t> order(kRobustChipCount);
  for (int i = 0; i < kRobustChipCount; ++i) order[size_t(i)] = uint16_t(i);
  for (int i = kRobustChipCount - 1; i > 0; --i)
    std::swap(order[size_t(i)], order[perm.Below(uint32_t(i + 1))]);
  p.chip_bit.resize(kRobustChipCount);
  for (int k = 0; k < kRobustChipCount; ++k)
    p.chip_bit[order[size_t(k)]] = uint16_t(k % kRobustCodedBits);

  KeyStream signs(hash, kSigns);
  p.chip_sign.resize(kRobustChipCount);
  for (int8_t& s : p.chip_sign) s = (signs.Next() >> 63) ? 1 : -1;
  return p;
}

std::vector<uint8_t> RobustInfoBits(uint64_t id) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(id >> (56 - 8 * i));
  const uint32_t crc = Crc24(bytes);
  std::vector<uint8_t> bits(kRobustInfoBits);
  for (int i = 0; i < kRobustIdBits; ++i) bits[size_t(i)] = uint8_t((id >> (63 - i)) & 1u);
  for (int i = 0; i < kRobustCrcBits; ++i)
    bits[size_t(kRobustIdBits + i)] = uint8_t((crc >> (23 - i)) & 1u);
  return bits;
}

bool RobustIdFromBits(std::span<const uint8_t> bits, uint64_t& id) {
  if (bits.size() != size_t(kRobustInfoBits)) return false;
  uint64_t value = 0;
  for (int i = 0; i < kRobustIdBits; ++i) value = (value << 1) | (bits[size_t(i)] & 1u);
  uint32_t crc = 0;
  for (int i = 0; i < kRobustCrcBits; ++i)
    crc = (crc << 1) | (bits[size_t(kRobustIdBits + i)] & 1u);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (56 - 8 * i));
  if (Crc24(bytes) != crc) return false;
  id = value;
  return true;
}

std::vector<float> RobustPilotTile(const RobustPattern& pattern) {
  std::vector<float> tile(size_t(kRobustTile) * kRobustTile);
  for (int y = 0; y < kRobustTile; ++y)
    for (int x = 0; x < kRobustTile; ++x)
      tile[size_t(y) * kRobustTile + size_t(x)] =
          pattern
              .pilot_chips[size_t(y / kRobustChip) * kRobustChipsPerSide + size_t(x / kRobustChip)];
  return tile;
}

std::vector<float> RobustTile(const RobustPattern& pattern, std::span<const uint8_t> coded_bits) {
  const int n = kRobustTile;
  std::vector<float> tile = RobustPilotTile(pattern);
  for (float& v : tile) v *= kRobustPilotAmplitude;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int chip = (y / kRobustChip) * kRobustChipsPerSide + x / kRobustChip;
      const uint8_t bit = coded_bits[pattern.chip_bit[size_t(chip)]] & 1u;
      tile[size_t(y) * n + size_t(x)] += float(pattern.chip_sign[size_t(chip)] * (bit ? -1 : 1));
    }
  }
  // Each sinusoid's amplitude such that all eight together have the asked root mean square;
  // cos(ax + by + p) is the real part of a product of a row factor and a column factor.
  const double amp = kRobustTemplateAmplitude * std::sqrt(2.0 / kRobustTemplatePeaks);
  const double w = 2.0 * std::numbers::pi / n;
  std::vector<std::complex<double>> across(static_cast<size_t>(n)), down(static_cast<size_t>(n));
  for (const RobustSinusoid& s : pattern.sinusoids) {
    for (int i = 0; i < n; ++i) {
      across[size_t(i)] = std::polar(1.0, w * s.u * i);
      down[size_t(i)] = std::polar(amp, w * s.v * i + s.phase);
    }
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x)
        tile[size_t(y) * n + size_t(x)] += float((across[size_t(x)] * down[size_t(y)]).real());
  }
  return tile;
}

}  // namespace lorvessan
