#pragma once
// The robust mark's menu commands: embed asks for the identifier, the key twice and the target
// PSNR, then marks the image; read asks for the key and shows what it found.

#include "ui/command_target.h"
#include "ui/host.h"

namespace lorvessan {

class robustembed;

/// Shows the embed dialog until its fields are sound (each wrong field is said, and the dialog
/// comes back with what was typed); false when the person cancels.
bool AskRobustEmbed(Host& host, robustembed& dialog);

void RobustEmbed(ImageCommandTarget& doc);
void RobustRead(ImageCommandTarget& doc);

}  // namespace lorvessan
