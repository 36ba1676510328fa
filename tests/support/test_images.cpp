/*
 * Builds test images by creating one of the wanted size and depth and filling it from a callback
 * or a seeded sequence. The uniform, grey and photo-like makers go through PatternedImage, whereas
 * the byte and noise makers write straight into the buffer.
 */
#include "support/test_images.h"

#include <algorithm>
#include <cmath>

namespace lorvessan::testing {

Image PatternedImage(uint32_t w, uint32_t h,
                     const std::function<RGBQuad(uint32_t x, uint32_t y)>& colour) {
  Image image;
  image.Create(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) image.SetPixelColor(int32_t(x), int32_t(y), colour(x, y));
  return image;
}

Image UniformImage(uint32_t w, uint32_t h, RGBQuad colour) {
  return PatternedImage(w, h, [colour](uint32_t, uint32_t) { return colour; });
}

Image GreyImage(uint32_t w, uint32_t h, uint8_t v) { return UniformImage(w, h, MakeRgb(v, v, v)); }

Image IndexedImage(uint32_t w, uint32_t h, uint32_t bpp, const std::vector<RGBQuad>& palette,
                   const std::function<uint8_t(uint32_t x, uint32_t y)>& index) {
  Image image;
  image.Create(w, h, bpp);
  if (!palette.empty()) image.SetPalette(palette);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) image.SetPixelIndex(int32_t(x), int32_t(y), index(x, y));
  return image;
}

Image ByteImage(uint32_t w, uint32_t h, uint32_t bpp,
                const std::function<uint8_t(uint32_t i, uint32_t y)>& byte) {
  Image image;
  image.Create(w, h, bpp);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image.GetBits(y);
    // The bound is the stored row width in bytes, not the pixel count, so padding gets defined
    // values too.
    for (uint32_t i = 0; i < image.GetEffWidth(); ++i) row[i] = byte(i, y);
  }
  return image;
}

Image NoiseImage(uint32_t w, uint32_t h, uint32_t bpp, uint32_t seed, uint8_t low, uint32_t span) {
  Image image;
  image.Create(w, h, bpp);
  uint32_t state = seed;
  for (size_t i = 0; i < image.GetBufferSize(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes everywhere. The low
    // bits of such a sequence repeat quickly, hence the shift. Seed 1 gives 1103527590, shifted
    // 16838; with low 10 and span 100 the first byte is 48. span must not be 0.
    state = state * 1103515245u + 12345u;
    image.GetBits(0)[i] = uint8_t(low + (state >> 16) % span);
  }
  return image;
}

Image PhotoLikeImage(uint32_t w, uint32_t h, uint32_t seed) {
  uint32_t state = seed;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    // Yields -4 to 4. The state is captured by reference, so the sequence runs on across channels
    // and pixels.
    return int((state >> 24) % 9) - 4;
  };
  return PatternedImage(w, h, [&](uint32_t x, uint32_t y) {
    double u = double(x) / w, v = double(y) / h;
    double r = 120 + 90 * std::sin(6.0 * u + 1.5 * v) + 30 * std::cos(11.0 * v);
    double g = 110 + 70 * std::sin(4.0 * v - 2.0 * u) + 40 * std::sin(17.0 * u * v);
    double b = 100 + 80 * std::cos(5.0 * u * u + 3.0 * v) - 25 * std::sin(9.0 * u);
    double d = std::hypot(u - 0.6, v - 0.4);
    if (d < 0.2) {  // a soft bright disc, like a lit object
      // Falls from 1 at the centre to 0 at the rim, so the disc has no hard edge: at d = 0.1, k is
      // 0.5 and red gains 40.
      double k = 1.0 - d / 0.2;
      r += 80 * k;
      g += 60 * k;
      b -= 40 * k;
    }
    // Clamping comes before the narrowing cast, as a sum of 320 would otherwise wrap to 64.
    auto px = [&](double c) { return uint8_t(std::clamp(int(std::lround(c)) + noise(), 0, 255)); };
    return MakeRgb(px(r), px(g), px(b));
  });
}

}  // namespace lorvessan::testing
