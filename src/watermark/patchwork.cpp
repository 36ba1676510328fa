/*
 * Hides a mark in a byte buffer by moving the two bytes of each pair in opposite directions, and
 * detects it by comparing pair sums. Selection fills an ordered list: even entries are raised, odd
 * ones lowered, and both sums must use that same list. The list repeats only for the same
 * generator state, reference bytes and size. An intact mark lifts the sum by 4 per pair, 40000
 * over 10000 pairs, well past the threshold of 10000.
 */
#include "watermark/patchwork.h"

#include <algorithm>
#include <bitset>
#include <cassert>

#include "image/random.h"

namespace lorvessan {

namespace {

// The bounds leave room for the change of 2: 2 - 2 = 0 and 253 + 2 = 255, so neither direction
// wraps.
bool Eligible(uint8_t value) {
  return value >= kPatchworkLowestEligible && value <= kPatchworkHighestEligible;
}

}  // namespace

int CountPatchworkEligible(const uint8_t* reference, uint64_t buffer_size) {
  uint64_t reach = std::min(buffer_size, kPatchworkReach);
  int count = 0;
  for (uint64_t p = 0; p < reach; ++p)
    if (Eligible(reference[p])) ++count;
  return count;
}

bool PatchworkCanSelect(const uint8_t* reference, uint64_t buffer_size) {
  return reference && CountPatchworkEligible(reference, buffer_size) >= kPatchworkPositionCount;
}

bool SelectPatchworkPositions(const uint8_t* reference, uint64_t buffer_size,
                              std::span<int32_t> positions,
                              const std::function<void()>& on_accept) {
  return SelectPatchworkPositions(SharedRandom(), reference, buffer_size, positions, on_accept);
}

bool SelectPatchworkPositions(MsRandom& rng, const uint8_t* reference, uint64_t buffer_size,
                              std::span<int32_t> positions,
                              const std::function<void()>& on_accept) {
  assert(positions.size() >= size_t(kPatchworkPositionCount));
  // Without enough eligible bytes the drawing below would never end.
  if (!PatchworkCanSelect(reference, buffer_size)) return false;
  // Membership of the accepted positions: the same outcome as scanning the list, in one test.
  std::bitset<kPatchworkReach> taken;
  for (int i = 0; i < kPatchworkPositionCount; ++i) {
    int p;
    for (;;) {
      // Rejected draws advance the generator too, so one byte judged differently can shift every
      // later position.
      p = rng.Rand();
      while (uint64_t(p) >= buffer_size || !Eligible(reference[p])) p = rng.Rand();
      if (!taken.test(size_t(p))) break;
    }
    taken.set(size_t(p));
    positions[size_t(i)] = p;
    if (on_accept) on_accept();
  }
  return true;
}

void ApplyPatchwork(uint8_t* bytes, std::span<const int32_t> positions) {
  // Testing i + 1 skips an unpaired last entry and copes with an empty span.
  for (size_t i = 0; i + 1 < positions.size(); i += 2) {
    bytes[positions[i]] = uint8_t(bytes[positions[i]] + kPatchworkChange);
    bytes[positions[i + 1]] = uint8_t(bytes[positions[i + 1]] - kPatchworkChange);
  }
}

int32_t SumPatchworkPairs(const uint8_t* bytes, std::span<const int32_t> positions) {
  int32_t sum = 0;
  for (size_t i = 0; i + 1 < positions.size(); i += 2)
    sum += int32_t(bytes[positions[i]]) - int32_t(bytes[positions[i + 1]]);
  return sum;
}

const char* PatchworkVerdict(int32_t current_sum, int32_t original_sum) {
  // Widened so that sums near the limits cannot overflow the comparison.
  return int64_t(current_sum) > int64_t(original_sum) + kPatchworkThreshold
             ? kPatchworkMarkedVerdict
             : kPatchworkUnmarkedVerdict;
}

}  // namespace lorvessan
