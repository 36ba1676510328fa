#pragma once
// The "Pixel Info" window of an image view: the colour and top-down position of the pixel
// under the mouse.

#include <cstdint>

#include "document/ostreldoc.h"
#include "ui/dialog.h"

namespace lorvessan {

class pixelcolor : public Dialog {
 public:
  static constexpr int kId = 153;
  static constexpr int kRedControl = 1002;
  static constexpr int kGreenControl = 1003;
  static constexpr int kBlueControl = 1004;
  static constexpr int kXControl = 1006;
  static constexpr int kYControl = 1018;
  pixelcolor() : Dialog(kId, "Pixel Info") {}

  uint8_t m_red = 0;
  uint8_t m_green = 0;
  uint8_t m_blue = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  /// Set once a left click has opened the window; mouse moves then keep it up to date.
  bool m_opened = false;

  /// Reads the pixel at canvas point (x, y), y counted from the top, into the fields. Positions
  /// outside the image are shown as they are, with the image's fallback colour.
  void ReadPixel(const COstrelDoc& doc, int32_t x, int32_t y);
};

}  // namespace lorvessan
