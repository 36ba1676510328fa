#pragma once
// The robust mark's menu commands: embed asks for the identifier, the key twice and the target
// PSNR, then marks the image; read asks for the key and shows what it found.

#include <cstdint>

#include "ui/command_target.h"
#include "ui/host.h"

namespace lorvessan {

class Image;
class robustembed;
class robustkey;

/// Shows the embed dialog until its fields are sound (each wrong field is said, and the dialog
/// comes back with what was typed); false when the person cancels.
bool AskRobustEmbed(Host& host, robustembed& dialog);

/// The steps of the embed command, for a command that adds to it (the catalogue's record).
/// Whether the document has a picture the mark fits (told when not).
bool RobustPictureLargeEnough(ImageCommandTarget& doc);
/// Marks a copy of the document's picture as the dialog says, with id; false (told, or the
/// person declined to mark a marked picture again) leaves the document as it was.
bool MarkRobustCopy(ImageCommandTarget& doc, const robustembed& dialog, uint64_t id, Image& marked,
                    double& psnr_reached);
/// Puts the marked copy in the document (undo snapshot first) and says the PSNR reached.
void PutRobustCopy(ImageCommandTarget& doc, Image marked, double psnr_reached);
/// Asks for the key to read with, until one is typed; false when cancelled or the picture is
/// too small to read (told).
bool AskRobustReadKey(ImageCommandTarget& doc, robustkey& dialog);

void RobustEmbed(ImageCommandTarget& doc);
void RobustRead(ImageCommandTarget& doc);

}  // namespace lorvessan
