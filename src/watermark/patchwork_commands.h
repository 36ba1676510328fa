#pragma once
// The patchwork menu commands: embed (32780) asks for the seed and marks the image; read
// (32781) compares the image with its original chosen from disk and shows the verdict.

#include "ui/command_target.h"

namespace lorvessan {

void PatchworkEmbed(ImageCommandTarget& doc);
void PatchworkRead(ImageCommandTarget& doc);

}  // namespace lorvessan
