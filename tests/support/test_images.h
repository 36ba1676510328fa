#pragma once
// The images tests build in memory. Each maker fills a fresh image from a rule, so a test
// states only its pattern; rows are counted as the library stores them (bottom-up).

#include <cstdint>
#include <functional>
#include <vector>

#include "image/image.h"

namespace lorvessan::testing {

/// A 24-bit image whose pixel (x, y) is colour(x, y).
Image PatternedImage(uint32_t w, uint32_t h,
                     const std::function<RGBQuad(uint32_t x, uint32_t y)>& colour);
/// A 24-bit image of one colour.
Image UniformImage(uint32_t w, uint32_t h, RGBQuad colour);
/// A 24-bit image whose every pixel has red, green and blue all at v.
Image GreyImage(uint32_t w, uint32_t h, uint8_t v);
/// A palette image of bpp bits whose pixel (x, y) is entry index(x, y); an empty palette keeps
/// the one the image is created with.
Image IndexedImage(uint32_t w, uint32_t h, uint32_t bpp, const std::vector<RGBQuad>& palette,
                   const std::function<uint8_t(uint32_t x, uint32_t y)>& index);
/// An image of bpp bits whose byte i of row y, row padding included, is byte(i, y).
Image ByteImage(uint32_t w, uint32_t h, uint32_t bpp,
                const std::function<uint8_t(uint32_t i, uint32_t y)>& byte);
/// An image of bpp bits whose buffer bytes, padding included, are pseudo-random in
/// low .. low + span - 1: a fixed linear congruential sequence started at seed.
Image NoiseImage(uint32_t w, uint32_t h, uint32_t bpp, uint32_t seed, uint8_t low, uint32_t span);
/// A smooth, noisy picture standing in for a photo: gradients, a soft bright disc, sensor noise.
Image PhotoLikeImage(uint32_t w, uint32_t h, uint32_t seed = 1);

}  // namespace lorvessan::testing
