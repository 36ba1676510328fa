#pragma once
// The attacks and conversions of the Operations menu, each on the target's image. Every one
// takes the undo snapshot before its dialog, so a cancelled dialog still replaces the undo copy.

#include "ui/command_target.h"

namespace lorvessan {

void NegativeCommand(ImageCommandTarget& doc);
/// At most 150 x 150, black around.
void ThumbnailCommand(ImageCommandTarget& doc);
void TrueColorCommand(ImageCommandTarget& doc);
void GrayScaleCommand(ImageCommandTarget& doc);
void GammaCommand(ImageCommandTarget& doc);
void RotateCommand(ImageCommandTarget& doc);
void UniformNoiseCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
