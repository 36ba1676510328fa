#pragma once
// The "Statistical Watermark" box: the file names and pair sums of the current and the original
// image, and the verdict of a patchwork reading.

#include <cstdint>
#include <string>

#include "ui/dialog.h"

namespace lorvessan {

class statistical : public Dialog {
 public:
  static constexpr int kId = 136;
  static constexpr int kCurrentFileControl = 1002;
  static constexpr int kOriginalFileControl = 1003;
  static constexpr int kOriginalSumControl = 1004;
  static constexpr int kCurrentSumControl = 1005;
  static constexpr int kVerdictControl = 1006;

  statistical() : Dialog(kId, "Statistical Watermark") {}

  std::string m_current_file = "No File";
  std::string m_original_file = "No File";
  int32_t m_current_sum = 0;
  int32_t m_original_sum = 0;
  std::string m_verdict = "Cannot calculate..";
};

}  // namespace lorvessan
