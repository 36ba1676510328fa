#pragma once
// What the image view paints: a top-down 32-bit copy of one rectangle of the image, so a paint
// converts only what is exposed and a large image is never held twice more for the screen.

#include <QImage>
#include <QRect>

#include "image/image.h"

namespace lorvessan {

/// The part of the image inside rect (top-down canvas coordinates), clipped to the image;
/// a null QImage when nothing of the image lies inside. Alpha is blended onto white.
QImage RenderImageRect(const Image& image, const QRect& rect);

}  // namespace lorvessan
