// The PSNR command: the document's image against an original chosen from disk.
#include "imageops/psnr.h"

#include <cmath>
#include <cstdio>

#include "document/open_filter.h"
#include "document/ostreldoc.h"
#include "image/ops.h"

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

void COstrelDoc::OnPsnr() {
  if (!HasImage()) return;
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "PSNR - Select the original image";
  std::optional<std::string> path = host_.ChooseOpenFile(options);
  if (!path) return;
  // A file that does not load leaves an empty image, which then differs in size.
  Image original;
  original.Load(*path, kFormatUnknown);
  const Image& current = *GetImage();
  // The cached sizes decide, as they always equal the image's own after a command.
  if (m_effwidth != original.GetEffWidth() || m_height != original.GetHeight() ||
      current.GetEffWidth() != m_effwidth || current.GetHeight() != m_height) {
    host_.MessageBox("The two images have different number of pixels", "PSNR can not be calculated",
                     MessageIcon::kInformation);
    return;
  }
  psnr dialog;
  dialog.m_current = m_filename;
  std::string title;
  SplitFileName(*path, dialog.m_original, title);
  dialog.m_psnr = *PsnrOfImages(current, original);
  host_.RunModal(dialog);
}

}  // namespace lorvessan
