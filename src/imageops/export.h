#pragma once
// The save-as export commands: each asks for a name and writes a copy of the target's image
// in its format, the extension always appended to the typed name.

#include "ui/command_target.h"

namespace lorvessan {

/// Reduces a true-colour image to 8 bits first, in the document too.
void SaveAsGif(ImageCommandTarget& doc);
void SaveAsTiff(ImageCommandTarget& doc);
/// Asks for the quality first.
void SaveAsJpeg(ImageCommandTarget& doc);
/// Reduces a true-colour image to 8 bits first, in the document too.
void SaveAsPng(ImageCommandTarget& doc);
void SaveAsPnm(ImageCommandTarget& doc);
void SaveAsTga(ImageCommandTarget& doc);
void SaveAsPcx(ImageCommandTarget& doc);
void SaveAsWbmp(ImageCommandTarget& doc);
void SaveAsWmf(ImageCommandTarget& doc);
void SaveAsRas(ImageCommandTarget& doc);
/// Asks for the quality first, with the lossless note.
void SaveAsJpeg2000(ImageCommandTarget& doc);
/// An icon file (.ico).
void MakeIcon(ImageCommandTarget& doc);

}  // namespace lorvessan
