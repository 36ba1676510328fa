/*
 * Describes a window of command buttons as a fixed table whose rows join headings and a label to a
 * command number.
 */
#pragma once
// The quick-command window: buttons that send command numbers, routed like menu items.

#include <span>

#include "ui/dialog.h"

namespace lorvessan {

struct QuickButton {
  const char* group;
  const char* subgroup;  // "" when the group has none
  const char* text;
  int command;
};

class quickmenu : public Dialog {
 public:
  static constexpr int kId = 162;
  quickmenu() : Dialog(kId, "Watermarking") {}
  static std::span<const QuickButton> Buttons();
};

inline std::span<const QuickButton> quickmenu::Buttons() {
  // Static storage keeps the rows alive after the return, which the span needs because it merely
  // points at them. A label can occur in two groups, as LSB1 does with 32788 to add and 32790 to
  // read, so the text alone does not identify a button.
  static constexpr QuickButton kButtons[] = {
      {"Add a Watermark", "Visible", "T", 32782},
      {"Add a Watermark", "Visible", "Img", 32783},
      {"Add a Watermark", "Invisible", "LSB1", 32788},
      {"Add a Watermark", "Invisible", "LSB2", 32832},
      {"Add a Watermark", "Invisible", "P", 32780},
      {"Add a Watermark", "Invisible", "DCT", 32803},
      {"Read a Watermark", "Invisible", "LSB1", 32790},
      {"Read a Watermark", "Invisible", "LSB2", 32833},
      {"Read a Watermark", "Invisible", "P", 32781},
      {"Read a Watermark", "Invisible", "DCT", 32804},
      {"Attacks", "", "Gamma", 32774},
      {"Attacks", "", "Noise", 32851},
      {"Attacks", "", "JPEG", 32816},
      {"Attacks", "", "Rotate", 32798},
      {"Attacks", "", "Thumb", 32784},
      {"Attacks", "", "PSNR", 32809},
  };
  return kButtons;
}

}  // namespace lorvessan
