#include "app/qt_image.h"

namespace lorvessan {

QImage ToQImage(const Image& image) {
  if (!image.IsValid()) return {};
  const int w = int(image.GetWidth());
  const int h = int(image.GetHeight());
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // Rows are stored bottom-up, so screen row y is library row h - 1 - y.
    const int row = h - 1 - y;
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    if (image.GetBpp() == 24) {
      const uint8_t* src = image.GetBits(uint32_t(row));
      for (int x = 0; x < w; ++x) dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
    } else {
      for (int x = 0; x < w; ++x) {
        RGBQuad c = image.GetPixelColor(x, row, false);
        dst[x] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
      }
    }
  }
  return out;
}

}  // namespace lorvessan
