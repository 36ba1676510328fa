/*
 * Clips the asked rectangle to the image, then turns its pixels one by one from palette or BGR
 * storage into a 32-bit QImage, laying them over white where the image has a valid alpha channel.
 */
#include "view/image_render.h"

#include <array>

namespace lorvessan {

namespace {

// Adding 127 before the division rounds to nearest: 100 at alpha 128 gives (12800 + 32385 + 127) /
// 255 = 177.
QRgb Blend(QRgb c, uint8_t alpha) {
  auto mix = [alpha](int v) { return (v * alpha + 255 * (255 - alpha) + 127) / 255; };
  return qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
}

}  // namespace

QImage RenderImageRect(const Image& image, const QRect& rect) {
  if (!image.IsValid()) return {};
  const QRect area = rect.intersected(QRect(0, 0, int(image.GetWidth()), int(image.GetHeight())));
  if (area.isEmpty()) return {};
  QImage out(area.size(), QImage::Format_RGB32);
  const int height = int(image.GetHeight());
  const uint32_t bpp = image.GetBpp();

  // Unused entries stay zero, so any 8-bit index lands inside the array even when the image has
  // fewer colours.
  std::array<QRgb, 256> palette{};
  for (uint32_t i = 0; i < image.GetNumColors() && i < palette.size(); ++i) {
    RGBQuad c = image.GetPaletteColor(i);
    palette[i] = qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
  }
  const bool alpha = image.AlphaIsValid();

  for (int y = 0; y < area.height(); ++y) {
    // Rows are stored bottom-up, so canvas row y is library row height - 1 - y.
    const uint32_t row = uint32_t(height - 1 - (area.top() + y));
    const uint8_t* src = image.GetBits(row);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int i = 0; i < area.width(); ++i) {
      const int x = area.left() + i;
      QRgb c;
      switch (bpp) {
        case 24:
          c = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
          break;
        case 8:
          c = palette[src[x]];
          break;
        case 4:
          // An even x is the high nibble: x = 5 reads the low half of byte 2.
          c = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
          break;
        case 1:
          // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
          c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        default: {
          RGBQuad q = image.GetPixelColor(x, int32_t(row), false);
          c = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
      }
      dst[i] = alpha ? Blend(c, image.AlphaGet(x, int32_t(row))) : c;
    }
  }
  return out;
}

}  // namespace lorvessan
