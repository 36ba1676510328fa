#pragma once
// The attacks and conversions of the Operations menu: the operations with parameters as one
// Apply call each (a parameters struct in, a Result out), and the menu commands on the target's
// image. Every command takes the undo snapshot before its dialog, so a cancelled dialog still
// replaces the undo copy.

#include <cstdint>

#include "base/result.h"
#include "image/image.h"
#include "ui/command_target.h"

namespace lorvessan {

struct GammaParams {
  float gamma = 1.0f;  // the exponent is 1 / gamma
};
struct RotateParams {
  float angle = 0.0f;  // degrees, clockwise
};
struct NoiseParams {
  uint8_t level = 0;  // 0 (no noise) .. 255; drawn from the shared generator
};

// Each fails, the image as it was, with the image library's error (kind kOutOfMemory): a new
// canvas beyond the pixel limit or without memory. Callers pass a valid image.
Result<void> ApplyGamma(Image& image, const GammaParams& params);
/// Turns the picture on a canvas that holds all of it; a palette picture keeps its palette.
Result<void> ApplyRotate(Image& image, const RotateParams& params);
Result<void> ApplyNoise(Image& image, const NoiseParams& params);
/// At most 150 x 150, black around.
Result<void> ApplyThumbnail(Image& image);

void NegativeCommand(ImageCommandTarget& doc);
void ThumbnailCommand(ImageCommandTarget& doc);
void TrueColorCommand(ImageCommandTarget& doc);
void GrayScaleCommand(ImageCommandTarget& doc);
void GammaCommand(ImageCommandTarget& doc);
void RotateCommand(ImageCommandTarget& doc);
void UniformNoiseCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
