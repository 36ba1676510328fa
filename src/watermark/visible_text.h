#pragma once
// Stamping one line of visible text into an image: placement, the colour check and the two
// copies of the Corner placement. The view command and the batch run share these steps.

#include <optional>
#include <string>

#include "base/result.h"
#include "image/image.h"
#include "image/ops.h"
#include "ui/command_target.h"
#include "watermark/text.h"

namespace lorvessan {

/// Fonts and rules that differ between the view command and the batch run.
struct TextStampStyle {
  std::string font_name = "Arial";         // every placement but the centre: 15 px, weight 600
  std::string centre_font_name = "Arial";  // the centre: 20 px, weight 900
  bool refuse_too_wide = true;             // a text wider than the image is not drawn
};

constexpr int kTextMargin = 8;
/// The colour step visits this many colours before it comes back to the first.
constexpr int kTextColorCycle = 128;

struct TextPlacement {
  int32_t x = 0;  // left edge of the box
  int32_t y = 0;  // bottom row of the box, top-down
  FontSpec font;
};

/// Where the text goes in an image of width x height (for Corner: the image turned a quarter
/// clockwise, so height is the old width).
TextPlacement PlaceVisibleText(int position, int32_t width, int32_t height, TextExtent extent,
                               const TextStampStyle& style);
/// The next colour of the check: red + 150 and green - 100, modulo 256.
RGBQuad StepTextColor(RGBQuad color);
/// Steps the colour until it occurs nowhere in the box (x, y, extent); after every colour of
/// the cycle was found it keeps the last one tried.
RGBQuad CheckTextColor(const Image& image, int32_t x, int32_t y, TextExtent extent, RGBQuad color);

enum class StampOutcome { kDrawn, kTooWide, kFailed };

/// Stamps settings.m_text at settings.m_position. color comes in as the chosen colour and
/// leaves as the one the check arrived at. The extent is measured in the default font unless
/// given. A text wider than the image is refused (kTooWide, pixels and orientation kept)
/// when the style says so; kFailed when the Corner turn cannot be made or no font can draw the
/// text (image untouched, the reason in its last error).
StampOutcome StampVisibleText(Image& image, const text& settings, RGBQuad& color,
                              const TextStampStyle& style = {},
                              std::optional<TextExtent> extent = std::nullopt);

constexpr const char* kTextTooWideMessage = "Text doesn't fit on image";

struct VisibleTextParams {
  std::string text;  // Windows-1252 bytes
  RGBQuad color = MakeRgb(255, 255, 255);
  int position = kPositionCenter;
};

/// Stamps the text in the view command's style; returns the colour the check arrived at.
/// Fails, the image as it was, with kTextTooWideMessage (kind kCapacity) for a text wider than
/// the image, or with the image's error (kind kUnsupported) when no font can draw the text or
/// the Corner turn cannot be made.
Result<RGBQuad> ApplyVisibleText(Image& image, const VisibleTextParams& params);

/// The view's "Text Watermark" command: the dialog, the snapshot, the stamp. True when the
/// view must be redrawn (a cancelled dialog or no image leaves it alone).
bool VisibleTextCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
