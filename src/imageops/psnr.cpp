// The PSNR command: the document's image against an original chosen from disk.
#include "imageops/psnr.h"

#include <cmath>
#include <cstdio>

#include "image/ops.h"
#include "ui/open_filter.h"

namespace lorvessan {

std::string FormatPsnr(double value) {
  if (std::isinf(value) && value > 0) return "Infinite";
  if (std::isnan(value)) return "Undefined";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

std::string psnr::PsnrText() const { return FormatPsnr(m_psnr); }

std::optional<double> PsnrOfImages(const Image& current, const Image& original) {
  if (current.GetEffWidth() != original.GetEffWidth() ||
      current.GetHeight() != original.GetHeight())
    return std::nullopt;
  const size_t n = size_t{current.GetEffWidth()} * current.GetHeight();
  return PsnrOfBuffers(current.GetBits(), original.GetBits(), n);
}

void PsnrCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "PSNR - Select the original image";
  std::optional<std::string> path = host.ChooseOpenFile(options);
  if (!path) return;
  // A file that does not load leaves an empty image, which then differs in size.
  Image original;
  original.Load(*path, kFormatUnknown);
  const Image& current = *doc.GetImage();
  // The cached sizes decide, as they always equal the image's own after a command.
  if (doc.m_effwidth != original.GetEffWidth() || doc.m_height != original.GetHeight() ||
      current.GetEffWidth() != doc.m_effwidth || current.GetHeight() != doc.m_height) {
    host.MessageBox("The two images have different number of pixels", "PSNR can not be calculated",
                    MessageIcon::kInformation);
    return;
  }
  psnr dialog;
  dialog.m_current = doc.m_filename;
  std::string title;
  SplitFileName(*path, dialog.m_original, title);
  dialog.m_psnr = *PsnrOfImages(current, original);
  host.RunModal(dialog);
}

}  // namespace lorvessan
