// The RGB view command: three channels scaled into quarters and labelled.
#include <cstring>

#include "watermark/rgb_view.h"

#include "image/ops.h"
#include "watermark/mixer.h"

namespace lorvessan {

RgbViewResult BuildRgbView(Image& image, const std::string& file_title,
                           const std::function<void()>& before_change) {
  if (image.IsGrayScale()) return RgbViewResult::kGrayscale;
  if (image.IsIndexed()) image.IncreaseBpp(24);
  Image channel[3];  // red, green, blue
  if (!SplitRGB(image, &channel[0], &channel[1], &channel[2])) return RgbViewResult::kNotSplit;
  if (before_change) before_change();

  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  const uint32_t half_w = w / 2, half_h = h / 2;
  std::memset(image.GetBits(), 0, size_t{image.GetEffWidth()} * h);
  // Library coordinates: red goes top-right, green bottom-left, blue bottom-right. An odd
  // width leaves the last column black, an odd height the top row.
  const MixOffset offsets[3] = {
      {-int32_t(half_w), -int32_t(half_h)}, {0, 0}, {-int32_t(half_w), 0}};
  for (int i = 0; i < 3; ++i) {
    // A quarter of no pixels (an image one pixel wide or high) stays black.
    if (Resample2(channel[i], half_w, half_h))
      Mix(image, channel[i], MixOp::kScreen, offsets[i].dx, offsets[i].dy);
  }

  const FontSpec font{"Arial", 12, 600};
  auto label = [&](const std::string& words, int32_t x, int32_t y, RGBQuad colour) {
    DrawString(image, x, y, words, colour, font);
  };
  const int32_t iw = int32_t(w), ih = int32_t(h);
  const TextExtent caption = MeasureDefaultText("RGB Channels");
  const TextExtent red = MeasureDefaultText("Red");
  const TextExtent blue = MeasureDefaultText("Blue");
  label("RGB Channels", 8, caption.cy + 8, MakeRgb(192, 192, 192));
  label("of " + file_title, 8, 2 * caption.cy + 16, MakeRgb(192, 192, 192));
  label("Red", iw - red.cx - 8, red.cy + 8, MakeRgb(255, 0, 0));
  label("Green", 8, ih - 8, MakeRgb(0, 255, 0));
  label("Blue", iw - blue.cx - 8, ih - 8, MakeRgb(0, 0, 255));
  return RgbViewResult::kDone;
}

bool RgbViewCommand(ImageCommandTarget& doc) {
  Image* image = doc.GetImage();
  if (!image) return false;
  switch (BuildRgbView(*image, doc.m_filetitle, [&doc] { doc.SnapshotForUndo(); })) {
    case RgbViewResult::kGrayscale:
      doc.host().MessageBox("Image is Grayscale..", "", MessageIcon::kInformation);
      return false;
    case RgbViewResult::kNotSplit:
      doc.host().MessageBox("Image not splitted");
      return false;
    case RgbViewResult::kDone:
      break;
  }
  doc.RefreshImageInfo();
  return true;
}

}  // namespace lorvessan
