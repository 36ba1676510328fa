#include "image/random.h"

namespace lorvessan {

void MsRandom::Discard(uint64_t count) {
  // n steps of x -> a x + c make one affine map; it is composed from the maps of 2^k steps.
  uint32_t mul = 1, add = 0;
  uint32_t step_mul = kMultiplier, step_add = kIncrement;
  for (; count > 0; count >>= 1) {
    if (count & 1) {
      mul *= step_mul;
      add = add * step_mul + step_add;
    }
    step_add = (step_mul + 1) * step_add;
    step_mul *= step_mul;
  }
  state_ = mul * state_ + add;
}

MsRandom& SharedRandom() {
  static MsRandom generator;
  return generator;
}

}  // namespace lorvessan
