#pragma once
// The difference picture beside a PSNR: where a mark or an attack changed the image.

#include "image/image.h"

namespace lorvessan {

/// Per buffer byte |current - original|, amplified so that a change of 1 shows (0 stays black,
/// 1 becomes 68, 48 and more become 255). A 24-bit current image gives a 24-bit picture of
/// its size (per channel); any other gives an 8-bit grey picture one buffer row wide. An
/// invalid image when the effective widths or heights differ, as PSNR refuses them.
Image PsnrDifference(const Image& current, const Image& original);

}  // namespace lorvessan
