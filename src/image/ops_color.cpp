// Colour operations: every one changes component values only, never the size.
#include <algorithm>
#include <array>
#include <cmath>

#include "image/ops.h"
#include "image/random.h"

namespace lorvessan {

namespace {

using Lut = std::array<uint8_t, 256>;

// Applies a table to every colour component: the palette of an indexed image, the pixel
// bytes (not the row padding) of a 24-bit one.
void ApplyLut(Image& image, const Lut& lut) {
  if (image.IsIndexed()) {
    std::vector<RGBQuad> palette = image.GetPalette();
    for (RGBQuad& c : palette) {
      c.rgbRed = lut[c.rgbRed];
      c.rgbGreen = lut[c.rgbGreen];
      c.rgbBlue = lut[c.rgbBlue];
    }
    image.SetPalette(palette);
    return;
  }
  const size_t row_bytes = size_t{image.GetWidth()} * 3;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = image.GetBits(y);
    for (size_t i = 0; i < row_bytes; ++i) p[i] = lut[p[i]];
  }
}

uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint8_t GreyOf(RGBQuad c) {
  return static_cast<uint8_t>((c.rgbRed * 299 + c.rgbGreen * 587 + c.rgbBlue * 114) / 1000);
}

}  // namespace

bool Negative(Image& image) {
  if (!image.IsValid()) return false;
  // A grey-ramp image inverts its indices instead of its palette, so it stays greyscale
  // (the DCT mark needs that) and looks the same.
  if (image.IsGrayScale()) {
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      uint8_t* p = image.GetBits(y);
      for (uint32_t x = 0; x < image.GetWidth(); ++x) p[x] = uint8_t(255 - p[x]);
    }
    return true;
  }
  Lut lut;
  for (int c = 0; c < 256; ++c) lut[c] = uint8_t(255 - c);
  ApplyLut(image, lut);
  return true;
}

bool Gamma(Image& image, float gamma) {
  if (!image.IsValid()) return false;
  Lut lut;
  const double exponent = gamma == 0.0f ? INFINITY : 1.0 / double(gamma);
  for (int c = 0; c < 256; ++c) {
    double v = 255.0 * std::pow(c / 255.0, exponent);
    // The small epsilon keeps exact results (gamma 1) from truncating one step down.
    v = std::isnan(v) ? 0.0 : std::clamp(v + 1e-7, 0.0, 255.0);
    lut[c] = static_cast<uint8_t>(v);
  }
  ApplyLut(image, lut);
  return true;
}

bool GrayScale(Image& image) {
  if (!image.IsValid()) return false;
  if (image.GetBpp() == 8 && image.IsGrayScale()) return true;
  Image grey;
  if (!grey.Create(image.GetWidth(), image.GetHeight(), 8, image.GetType())) {
    image.SetLastError(grey.GetLastError());
    return false;
  }
  grey.SetJpegQuality(image.GetJpegQuality());
  grey.SetMetadata(image.GetMetadata());
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* out = grey.GetBits(y);
    if (image.IsIndexed()) {
      for (uint32_t x = 0; x < image.GetWidth(); ++x)
        out[x] = GreyOf(image.GetPaletteColor(image.GetPixelIndex(int32_t(x), int32_t(y))));
    } else {
      const uint8_t* in = image.GetBits(y);
      for (uint32_t x = 0; x < image.GetWidth(); ++x, in += 3)
        out[x] = GreyOf(RGBQuad{in[0], in[1], in[2], 0});
    }
  }
  if (image.AlphaIsValid()) {
    grey.AlphaCreate();
    std::copy_n(image.AlphaGetPointer(), size_t{image.GetWidth()} * image.GetHeight(),
                grey.AlphaGetPointer());
  }
  image = std::move(grey);
  return true;
}

bool Noise(Image& image, int level) { return Noise(image, level, SharedRandom()); }

bool Noise(Image& image, int level, MsRandom& random) {
  if (!image.IsValid()) return false;
  // Each component draws its own value, so the generator advances by three per pixel
  // whatever the level; marks seeded earlier depend on that.
  auto offset = [&]() {
    return static_cast<int>((double(random.Rand()) / MsRandom::kRandMax - 0.5) * level);
  };
  const int32_t width = int32_t(image.GetWidth());
  const int32_t height = int32_t(image.GetHeight());
  if (!image.IsIndexed()) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = image.GetBits(uint32_t(y));
      for (int32_t x = 0; x < width; ++x, p += 3) {
        int r = p[2] + offset();
        int g = p[1] + offset();
        int b = p[0] + offset();
        p[2] = Clamp255(r);
        p[1] = Clamp255(g);
        p[0] = Clamp255(b);
      }
    }
    return true;
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const RGBQuad before = image.GetPixelColor(x, y, false);
      RGBQuad c = before;
      c.rgbRed = Clamp255(c.rgbRed + offset());
      c.rgbGreen = Clamp255(c.rgbGreen + offset());
      c.rgbBlue = Clamp255(c.rgbBlue + offset());
      // An unchanged colour keeps its index, even where the palette repeats a colour.
      if (!(c == before)) image.SetPixelColor(x, y, c, false);
    }
  }
  return true;
}

}  // namespace lorvessan
