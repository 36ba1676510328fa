#include "document/pixelcolor.h"

namespace lorvessan {

void pixelcolor::ReadPixel(const COstrelDoc& doc, int32_t x, int32_t y) {
  RGBQuad color;
  if (const Image* image = doc.GetImage()) {
    // Rows are stored bottom-up, so the top-down row y is library row height - 1 - y.
    color = image->GetPixelColor(x, int32_t(doc.m_height) - 1 - y, true);
  }
  m_red = color.rgbRed;
  m_green = color.rgbGreen;
  m_blue = color.rgbBlue;
  m_x = x;
  m_y = y;
  Changed();
}

}  // namespace lorvessan
