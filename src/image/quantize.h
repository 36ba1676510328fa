#pragma once
// Colour reduction for the formats that hold at most 256 colours (GIF, and PNG as the export
// writes it): a palette chosen for the picture by Wu's variance-minimising cut of the colour
// cube, and a remap with optional Floyd-Steinberg error diffusion. Image::DecreaseBpp is the
// method callers use; it is defined with these helpers in quantize.cpp.

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace lorvessan {

/// At most max_colors (1..256) colours for the pixels of a valid image: exactly the image's
/// own colours when it has no more than that, otherwise Wu's quantiser on a 5-bit histogram.
/// Empty for an invalid image.
std::vector<RGBQuad> ChoosePalette(const Image& image, uint32_t max_colors);

/// One palette index per pixel (bottom row first, width bytes per row, no padding), each the
/// nearest palette entry to the pixel's colour plus, with diffusion, the error carried from
/// its neighbours. The palette must not be empty.
std::vector<uint8_t> MapToPalette(const Image& image, const std::vector<RGBQuad>& palette,
                                  bool error_diffusion);

}  // namespace lorvessan
