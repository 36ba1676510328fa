#pragma once
// The RGB overview: the image's three channels as grey quarters beside a caption.

#include <functional>
#include <string>

#include "image/image.h"
#include "ui/command_target.h"

namespace lorvessan {

enum class RgbViewResult { kDone, kGrayscale, kNotSplit };

/// Replaces the image with its overview, captioned "of " + file_title. A colour palette image
/// is first raised to 24 bits; before_change runs once the split has worked and before the
/// pixels change (the view command takes its undo snapshot there). A grey-ramp image
/// (kGrayscale) and an empty one (kNotSplit) are left as they were.
RgbViewResult BuildRgbView(Image& image, const std::string& file_title,
                           const std::function<void()>& before_change = {});

/// The view's "RGB View" command on the target's image, the snapshot taken just before the
/// pixels change. True when the view must be redrawn (refused: the message only).
bool RgbViewCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
