#pragma once
// The patchwork mark: 20000 distinct byte positions drawn from the shared generator, taken as
// 10000 pairs; the first byte of each pair is raised by 2 and the second lowered by 2. Reading
// regenerates the positions from the unmarked original and compares the pair sums.

#include <cstdint>
#include <functional>
#include <span>

namespace lorvessan {

class MsRandom;

constexpr int kPatchworkPositionCount = 20000;
constexpr int kPatchworkChange = 2;
constexpr uint8_t kPatchworkLowestEligible = 2;
constexpr uint8_t kPatchworkHighestEligible = 253;
constexpr int32_t kPatchworkThreshold = 10000;
/// The generator never returns more than 32767, so only this many leading bytes can be chosen.
constexpr uint64_t kPatchworkReach = 32768;

inline constexpr const char* kPatchworkMarkedVerdict =
    "This image is watermarked. Thanks for not copying";
inline constexpr const char* kPatchworkUnmarkedVerdict = "No Statistical Watermark detected";
inline constexpr const char* kPatchworkSizeMessage =
    "Not the original image.\nOriginal has different number of pixels.";
/// Shown instead of drawing forever when the buffer cannot supply the positions.
inline constexpr const char* kPatchworkTooFewBytesMessage =
    "The image has too few usable bytes for a patchwork watermark.\n"
    "At least 20000 of its first 32768 bytes must lie between 2 and 253.";

/// Number of distinct positions below min(32768, size) whose reference byte lies in 2 .. 253.
int CountPatchworkEligible(const uint8_t* reference, uint64_t buffer_size);
/// True when the selection can finish, that is when at least 20000 positions are eligible.
bool PatchworkCanSelect(const uint8_t* reference, uint64_t buffer_size);

/// Fills positions (20000 entries) by drawing from SharedRandom() in its current state, in the
/// order of acceptance: a draw is rejected while it is not below buffer_size or its reference
/// byte lies outside 2 .. 253, and drawn again for the same entry when already accepted.
/// Returns false without drawing at all when the buffer cannot supply 20000 eligible positions.
/// on_accept runs once per accepted entry (the embed command steps its progress bar with it).
bool SelectPatchworkPositions(const uint8_t* reference, uint64_t buffer_size,
                              std::span<int32_t> positions,
                              const std::function<void()>& on_accept = {});
/// The same drawing from a generator of the caller's own (parallel runs each seed their own).
bool SelectPatchworkPositions(MsRandom& rng, const uint8_t* reference, uint64_t buffer_size,
                              std::span<int32_t> positions,
                              const std::function<void()>& on_accept = {});

/// Raises the byte at entry 2k by 2 and lowers the byte at entry 2k + 1 by 2.
void ApplyPatchwork(uint8_t* bytes, std::span<const int32_t> positions);

/// Sum over the pairs of byte(2k) - byte(2k + 1), bytes taken as 0 .. 255.
int32_t SumPatchworkPairs(const uint8_t* bytes, std::span<const int32_t> positions);

/// The verdict of a reading: marked when the current sum exceeds the original's by more than 10000.
const char* PatchworkVerdict(int32_t current_sum, int32_t original_sum);

}  // namespace lorvessan
