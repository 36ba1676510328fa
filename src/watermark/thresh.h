#pragma once
// The "Threshold" dialog of the DCT mark: the smallest coefficient magnitude that carries a bit.

#include <cstdint>

#include "ui/dialog.h"

namespace lorvessan {

class thresh : public Dialog {
 public:
  static constexpr int kId = 164;
  static constexpr int kThresholdControl = 1002;
  static constexpr int32_t kDefaultThreshold = 100;

  thresh() : Dialog(kId, "Threshold") {}

  /// Non-negative; only OK closes the dialog, and whatever closes it the value held is used.
  int32_t m_threshold = kDefaultThreshold;
};

}  // namespace lorvessan
