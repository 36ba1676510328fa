// Colour operations: every one changes component values only, never the size.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "image/ops.h"
#include "image/palette_grid.h"
#include "image/random.h"
#include "image/row_bands.h"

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
  ForEachRowBand(image.GetHeight(), image.GetWidth(), [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      uint8_t* p = image.GetBits(y);
      for (size_t i = 0; i < row_bytes; ++i) p[i] = lut[p[i]];
    }
  });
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
    ForEachRowBand(image.GetHeight(), image.GetWidth(), [&](uint32_t first, uint32_t end) {
      for (uint32_t y = first; y < end; ++y) {
        uint8_t* p = image.GetBits(y);
        for (uint32_t x = 0; x < image.GetWidth(); ++x) p[x] = uint8_t(255 - p[x]);
      }
    });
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

bool Brightness(Image& image, int delta) {
  if (!image.IsValid()) return false;
  Lut lut;
  for (int c = 0; c < 256; ++c) lut[c] = Clamp255(c + delta);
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
  // An index's grey level, black past the palette's end as GetPaletteColor gives it.
  std::array<uint8_t, 256> grey_of{};
  for (uint32_t i = 0; i < 256; ++i) grey_of[i] = GreyOf(image.GetPaletteColor(i));
  const uint32_t width = image.GetWidth(), bpp = image.GetBpp();
  ForEachRowBand(image.GetHeight(), width, [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      uint8_t* out = grey.GetBits(y);
      const uint8_t* in = image.GetBits(y);
      if (bpp == 24) {
        for (uint32_t x = 0; x < width; ++x, in += 3)
          out[x] = GreyOf(RGBQuad{in[0], in[1], in[2], 0});
      } else if (bpp == 8) {
        for (uint32_t x = 0; x < width; ++x) out[x] = grey_of[in[x]];
      } else {
        for (uint32_t x = 0; x < width; ++x)
          out[x] = grey_of[image.GetPixelIndex(int32_t(x), int32_t(y))];
      }
    }
  });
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
  // whatever the level; marks seeded earlier depend on that. The offset depends on the drawn
  // value alone, so it is worked out once per value instead of once per component (and
  // kept within +-255, beyond which every component clamps the same way).
  std::vector<int16_t> offset_of(MsRandom::kRandMax + 1);
  for (int v = 0; v <= MsRandom::kRandMax; ++v) {
    const double offset = std::trunc((double(v) / MsRandom::kRandMax - 0.5) * level);
    offset_of[size_t(v)] = int16_t(std::clamp(offset, -255.0, 255.0));
  }
  const uint32_t width = image.GetWidth();
  const bool indexed = image.IsIndexed();
  std::array<RGBQuad, 256> colour_of{};  // black past the palette's end, as GetPaletteColor
  std::copy_n(image.GetPalette().begin(), std::min<size_t>(256, image.GetNumColors()),
              colour_of.begin());
  // Bands of rows run on their own threads, each with the generator moved on to where a
  // single pass would have it at the band's first pixel.
  ForEachRowBand(image.GetHeight(), width, [&](uint32_t first, uint32_t end) {
    MsRandom band_random = random;
    band_random.Discard(3 * uint64_t{width} * first);
    auto offset = [&]() { return int{offset_of[size_t(band_random.Rand())]}; };
    if (!indexed) {
      for (uint32_t y = first; y < end; ++y) {
        uint8_t* p = image.GetBits(y);
        for (uint32_t x = 0; x < width; ++x, p += 3) {
          int r = p[2] + offset();
          int g = p[1] + offset();
          int b = p[0] + offset();
          p[2] = Clamp255(r);
          p[1] = Clamp255(g);
          p[0] = Clamp255(b);
        }
      }
      return;
    }
    PaletteGrid grid(image.GetPalette());
    for (uint32_t y = first; y < end; ++y) {
      uint8_t* row = image.GetBpp() == 8 ? image.GetBits(y) : nullptr;
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t index = row ? row[x] : image.GetPixelIndex(int32_t(x), int32_t(y));
        const RGBQuad before = colour_of[index];
        const uint8_t r = Clamp255(before.rgbRed + offset());
        const uint8_t g = Clamp255(before.rgbGreen + offset());
        const uint8_t b = Clamp255(before.rgbBlue + offset());
        // An unchanged colour keeps its index, even where the palette repeats a colour.
        if (r == before.rgbRed && g == before.rgbGreen && b == before.rgbBlue) continue;
        const uint8_t nearest = grid.Nearest(r, g, b);
        if (row)
          row[x] = nearest;
        else
          image.SetPixelIndex(int32_t(x), int32_t(y), nearest);
      }
    }
  });
  random.Discard(3 * uint64_t{width} * image.GetHeight());
  return true;
}

}  // namespace lorvessan
