#pragma once
// The DCT menu commands on a greyscale image: embed (32803) asks for the message and the
// threshold; read (32804) compares with the original chosen from disk and shows the text.

#include "ui/command_target.h"

namespace lorvessan {

void DctEmbed(ImageCommandTarget& doc);
void DctRead(ImageCommandTarget& doc);

}  // namespace lorvessan
