// The visible text watermark and its view command.
#include "watermark/visible_text.h"

#include <algorithm>
#include <vector>

#include "image/metadata.h"

namespace lorvessan {

namespace {

uint32_t Pack(RGBQuad c) {
  return uint32_t(c.rgbRed) << 16 | uint32_t(c.rgbGreen) << 8 | c.rgbBlue;
}

}  // namespace

TextPlacement PlaceVisibleText(int position, int32_t width, int32_t height, TextExtent extent,
                               const TextStampStyle& style) {
  TextPlacement p;
  p.font = FontSpec{style.font_name, 15, 600};
  const int32_t cx = extent.cx, cy = extent.cy;
  switch (position) {
    case kPositionUpLeft:
      p.x = kTextMargin, p.y = cy + kTextMargin;
      break;
    case kPositionUpRight:
      p.x = width - cx - kTextMargin, p.y = cy + kTextMargin;
      break;
    case kPositionDownLeft:
      p.x = kTextMargin, p.y = height - kTextMargin;
      break;
    case kPositionDownRight:
      p.x = width - cx - kTextMargin, p.y = height - kTextMargin;
      break;
    case kPositionCorner:
      p.x = cy + kTextMargin, p.y = height - kTextMargin;
      break;
    default:
      p.x = (width - cx) / 2;
      p.y = (height + cy) / 2;
      p.font = FontSpec{style.centre_font_name, 20, 900};
  }
  return p;
}

RGBQuad StepTextColor(RGBQuad color) {
  color.rgbRed = uint8_t(color.rgbRed + 150);
  color.rgbGreen = uint8_t(color.rgbGreen - 100);
  return color;
}

RGBQuad CheckTextColor(const Image& image, int32_t x, int32_t y, TextExtent extent, RGBQuad color) {
  // The image does not change during the check, so collecting the box's colours once gives
  // the same answer as rescanning the box after every step.
  const int64_t height = image.GetHeight(), width = image.GetWidth();
  const int64_t r0 = height - y - 1;
  std::vector<uint32_t> present;
  // Rows and columns outside the image are not under the text and take no part.
  for (int64_t r = std::max<int64_t>(r0, 0); r < std::min<int64_t>(r0 + extent.cy, height); ++r)
    for (int64_t c = std::max<int64_t>(x, 0); c < std::min<int64_t>(int64_t{x} + extent.cx, width);
         ++c)
      present.push_back(Pack(image.GetPixelColor(int32_t(c), int32_t(r), false)));
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
  for (int step = 1; step < kTextColorCycle; ++step) {
    if (!std::binary_search(present.begin(), present.end(), Pack(color))) break;
    color = StepTextColor(color);
  }
  color.rgbReserved = 0;
  return color;
}

StampOutcome StampVisibleText(Image& image, const text& settings, RGBQuad& color,
                              const TextStampStyle& style, std::optional<TextExtent> extent) {
  const TextExtent box = extent ? *extent : MeasureDefaultText(settings.m_text);
  const int32_t width = int32_t(image.GetWidth());
  const bool corner = settings.m_position == kPositionCorner;
  // A turn that cannot be made (no memory for the turned copy) must not leave the image
  // turned back the other way afterwards.
  if (corner && !RotateRight(image)) return StampOutcome::kFailed;
  const TextPlacement place =
      PlaceVisibleText(settings.m_position, width, int32_t(image.GetHeight()), box, style);
  const bool fits = !style.refuse_too_wide || box.cx <= width;
  // Without a usable font nothing is drawn, which must not pass for a stamped image.
  bool drawn = true;
  if (fits) {
    color = CheckTextColor(image, place.x, place.y, box, color);
    drawn = DrawString(image, place.x, place.y, settings.m_text, color, place.font);
  }
  if (corner) {
    RotateLeft(image);
    // The second copy lies flat in the bottom-right corner, below the turned one.
    if (fits && drawn)
      drawn =
          DrawString(image, width - box.cx - kTextMargin, int32_t(image.GetHeight()) - kTextMargin,
                     settings.m_text, color, place.font);
  }
  if (!drawn) return StampOutcome::kFailed;
  if (fits) DropExifThumbnail(image.GetMetadata());  // it shows the picture without the text
  return fits ? StampOutcome::kDrawn : StampOutcome::kTooWide;
}

Result<RGBQuad> ApplyVisibleText(Image& image, const VisibleTextParams& params) {
  text settings;
  settings.m_text = params.text;
  settings.m_position = params.position;
  RGBQuad color = params.color;
  switch (StampVisibleText(image, settings, color)) {
    case StampOutcome::kTooWide:
      return Error{ErrorKind::kCapacity, kTextTooWideMessage};
    case StampOutcome::kFailed:
      return Error{ErrorKind::kUnsupported, image.GetLastError()};
    case StampOutcome::kDrawn:
      break;
  }
  return color;
}

bool VisibleTextCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return false;
  text dialog;
  if (doc.host().RunModal(dialog) != kIdOk) return false;
  doc.SnapshotForUndo();
  const Result<RGBQuad> stamped = ApplyVisibleText(
      *doc.GetImage(), VisibleTextParams{dialog.m_text, dialog.Color(), dialog.m_position});
  if (!stamped) doc.host().MessageBox(stamped.message());
  return true;
}

}  // namespace lorvessan
