#include "library_formats_util.h"

#include <cmath>
#include <limits>

namespace lorvessan::libfmt {

Image MakeIndexed(uint32_t w, uint32_t h, uint32_t bpp) {
  Image img;
  img.Create(w, h, bpp);
  uint32_t n = 1u << bpp;
  std::vector<RGBQuad> palette;
  for (uint32_t i = 0; i < n; ++i)
    palette.push_back(MakeRgb(uint8_t(i * 7 + 3), uint8_t(255 - i), uint8_t((i * 53) & 255)));
  img.SetPalette(palette);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.SetPixelIndex(int32_t(x), int32_t(y), uint8_t((x * 3 + y * 5) % n));
  return img;
}

Image MakeGrey(uint32_t w, uint32_t h) {
  Image img;
  img.Create(w, h, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.SetPixelIndex(int32_t(x), int32_t(y), uint8_t(x * 11 + y * 17));
  return img;
}

Image MakeTrueColor(uint32_t w, uint32_t h) {
  Image img;
  img.Create(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img.SetPixelColor(int32_t(x), int32_t(y),
                        MakeRgb(uint8_t(x * 9), uint8_t(y * 13 + x), uint8_t((x * y) ^ 0x5A)));
  return img;
}

Image MakePhotoLike(uint32_t w, uint32_t h, uint32_t seed) {
  Image img;
  img.Create(w, h, 24);
  uint32_t state = seed;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return int((state >> 24) % 9) - 4;
  };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      double u = double(x) / w, v = double(y) / h;
      double r = 120 + 90 * std::sin(6.0 * u + 1.5 * v) + 30 * std::cos(11.0 * v);
      double g = 110 + 70 * std::sin(4.0 * v - 2.0 * u) + 40 * std::sin(17.0 * u * v);
      double b = 100 + 80 * std::cos(5.0 * u * u + 3.0 * v) - 25 * std::sin(9.0 * u);
      double d = std::hypot(u - 0.6, v - 0.4);
      if (d < 0.2) {  // a soft bright disc, like a lit object
        double k = 1.0 - d / 0.2;
        r += 80 * k;
        g += 60 * k;
        b -= 40 * k;
      }
      auto px = [&](double c) {
        return uint8_t(std::clamp(int(std::lround(c)) + noise(), 0, 255));
      };
      img.SetPixelColor(int32_t(x), int32_t(y), MakeRgb(px(r), px(g), px(b)));
    }
  }
  return img;
}

void AddAlpha(Image& img, bool binary) {
  img.AlphaCreate();
  for (uint32_t y = 0; y < img.GetHeight(); ++y)
    for (uint32_t x = 0; x < img.GetWidth(); ++x)
      img.AlphaSet(int32_t(x), int32_t(y),
                   binary ? ((x + y) % 3 == 0 ? 0 : 255) : uint8_t(x * 23 + y * 7));
}

double RgbPsnr(const Image& a, const Image& b) {
  double sum = 0;
  uint64_t n = 0;
  for (uint32_t y = 0; y < a.GetHeight(); ++y) {
    for (uint32_t x = 0; x < a.GetWidth(); ++x) {
      RGBQuad p = a.GetPixelColor(int32_t(x), int32_t(y), false);
      RGBQuad q = b.GetPixelColor(int32_t(x), int32_t(y), false);
      for (auto [u, v] :
           {std::pair{p.rgbRed, q.rgbRed}, {p.rgbGreen, q.rgbGreen}, {p.rgbBlue, q.rgbBlue}}) {
        double d = double(u) - double(v);
        sum += d * d;
        ++n;
      }
    }
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

}  // namespace lorvessan::libfmt
