#pragma once
// Conversion of the core image to what Qt paints.

#include <QImage>

#include "image/image.h"

namespace lorvessan {

/// A top-down 32-bit copy of the image for painting; a null QImage when the image is invalid.
QImage ToQImage(const Image& image);

}  // namespace lorvessan
