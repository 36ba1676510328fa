#pragma once
// The random generator of the Microsoft C runtime (state x 214013 + 2531011, bits 16..30 of
// the state as the result), built here so that marks made by other installations stay readable.
// One shared instance serves the whole program: patchwork seeds it and noise continues from it.

#include <cstdint>

namespace lorvessan {

class MsRandom {
 public:
  static constexpr int kRandMax = 32767;
  static constexpr uint32_t kMultiplier = 214013u, kIncrement = 2531011u;
  void Srand(uint32_t seed) { state_ = seed; }
  /// The next value, 0 .. 32767.
  int Rand() {
    state_ = state_ * kMultiplier + kIncrement;
    return int((state_ >> 16) & 0x7FFF);
  }
  uint32_t State() const { return state_; }
  /// Moves on as `count` calls of Rand would, in a few steps: lets a job split among threads
  /// start each part where a single pass would be.
  void Discard(uint64_t count);

 private:
  uint32_t state_ = 1;  // as before any srand
};

/// The program's one generator (not thread-safe: used only from the thread running a command).
MsRandom& SharedRandom();

}  // namespace lorvessan
