#pragma once
// The keyed patterns of the robust mark. Everything lives on a 128 x 128 tile of the working
// grid, repeated over the picture: the payload chips (2 x 2 pixels each, placed by a keyed
// permutation with keyed signs), the pilot (keyed +-1 chips, for the offset and the 180 degree
// ambiguity) and the template (8 keyed sinusoids, for rotation and scale).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lorvessan {

constexpr int kRobustTile = 128;
constexpr int kRobustChip = 2;
constexpr int kRobustChipsPerSide = kRobustTile / kRobustChip;
constexpr int kRobustChipCount = kRobustChipsPerSide * kRobustChipsPerSide;
constexpr int kRobustIdBits = 64;
constexpr int kRobustCrcBits = 24;
constexpr int kRobustInfoBits = kRobustIdBits + kRobustCrcBits;
constexpr int kRobustCodedBits = (kRobustInfoBits + 6) * 3;
constexpr int kRobustTemplatePeaks = 8;
constexpr float kRobustPilotAmplitude = 0.4f;     // of the payload's
constexpr float kRobustTemplateAmplitude = 0.6f;  // root mean square of all 8, of the payload's

struct RobustSinusoid {
  int u = 0, v = 0;  // cycles per tile, horizontally and vertically (down the rows)
  float phase = 0.0f;
};

struct RobustPattern {
  std::array<RobustSinusoid, kRobustTemplatePeaks> sinusoids;
  std::vector<int8_t> pilot_chips;  // kRobustChipCount signs, row-major over the chip grid
  std::vector<uint16_t> chip_bit;   // the coded bit each chip carries
  std::vector<int8_t> chip_sign;    // and the sign it is carried with
};

/// The patterns seeded by the key text, byte for byte as given.
RobustPattern MakeRobustPattern(std::string_view key);

/// The 88 information bits of an identifier: 64 bits first, most significant first, then the
/// CRC-24 of its eight big-endian bytes.
std::vector<uint8_t> RobustInfoBits(uint64_t id);
/// The identifier of 88 decoded bits, or false when their CRC does not match.
bool RobustIdFromBits(std::span<const uint8_t> bits, uint64_t& id);

/// The 128 x 128 tile (row-major, rows top-down) for the coded bits: payload +-1, pilot and
/// template at their relative amplitudes.
std::vector<float> RobustTile(const RobustPattern& pattern, std::span<const uint8_t> coded_bits);

/// The pilot alone on the tile, +-1 per pixel.
std::vector<float> RobustPilotTile(const RobustPattern& pattern);

}  // namespace lorvessan
