#pragma once
// The parameter dialogs of the attacks: "Gamma" (lumiance), "Image Rotation" (rotate) and
// "Uniform Noise" (noise). Each is created afresh per command.

#include <cstdint>
#include <string>

#include "ui/dialog.h"

namespace lorvessan {

class lumiance : public Dialog {
 public:
  static constexpr int kId = 131;
  static constexpr int kSliderMin = 0;    // top end
  static constexpr int kSliderMax = 500;  // bottom end
  lumiance() : Dialog(kId, "Gamma") {}

  /// The slider moved: gamma follows as position / 100.
  void OnSliderMoved(int position);
  /// The gamma field's text: general format, 6 significant digits ("1", "2.37").
  std::string GammaText() const;

  int m_slider = 100;
  float m_gamma = 1.0f;
};

class rotate : public Dialog {
 public:
  static constexpr int kId = 135;
  rotate() : Dialog(kId, "Image Rotation") {}

  /// Field validation: takes a number of degrees; false (angle kept) for any other text.
  bool SetAngleText(const std::string& typed);

  float m_angle = 0.0f;
};

class noise : public Dialog {
 public:
  static constexpr int kId = 152;
  noise() : Dialog(kId, "Uniform Noise") {}

  /// Field validation: digits only, 0..255; false (level kept) otherwise.
  bool SetLevelText(const std::string& typed);

  uint8_t m_level = 0;
};

}  // namespace lorvessan
