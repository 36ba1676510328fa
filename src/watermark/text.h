#pragma once
// The "Text Watermark" dialog's model: the text, its colour and its placement.

#include <cstdint>
#include <string>

#include "image/image.h"
#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

/// Placements of the text (and the Mixer's positions 0..4, which mean the same corners).
enum TextPosition : int {
  kPositionCenter = 0,
  kPositionUpLeft = 1,
  kPositionUpRight = 2,
  kPositionDownLeft = 3,
  kPositionDownRight = 4,
  kPositionCorner = 5,
};

class text : public Dialog {
 public:
  static constexpr int kId = 132;
  static constexpr int kIdColorTable = 1020;
  static constexpr int kIdCopyright = 1048;
  /// Windows-1252 byte of the copyright sign.
  static constexpr char kCopyrightSign = '\xA9';

  text() : Dialog(kId, "Text Watermark") {}

  /// "Color Table": the colour chooser, starting from black; Cancel keeps the colour.
  void OnColorTable(Host& host);
  /// "©": appends the sign to the text.
  void OnCopyright();

  RGBQuad Color() const { return MakeRgb(m_red, m_green, m_blue); }

  std::string m_text;  // Windows-1252 bytes
  // The colour always starts as white.
  uint8_t m_red = 255;
  uint8_t m_green = 255;
  uint8_t m_blue = 255;
  int m_position = kPositionCenter;
};

}  // namespace lorvessan
