#pragma once
// The "Enter Seed" dialog of the patchwork mark and the batch run: one digits-only field that
// seeds the random generator.

#include <cstdint>

#include "ui/dialog.h"

namespace lorvessan {

class seed : public Dialog {
 public:
  static constexpr int kId = 158;
  static constexpr int kSeedControl = 1057;
  /// Shown when the dialog opens; any fixed value serves, readers only need the same seed.
  static constexpr int32_t kDefaultSeed = 12345;

  seed() : Dialog(kId, "Enter Seed") {}

  int32_t m_seed = kDefaultSeed;
};

}  // namespace lorvessan
