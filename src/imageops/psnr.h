#pragma once
// PSNR: the "PSNR" result dialog's model and the comparison of two pixel buffers.

#include <optional>
#include <string>

#include "image/image.h"
#include "ui/command_target.h"
#include "ui/dialog.h"

namespace lorvessan {

class psnr : public Dialog {
 public:
  static constexpr int kId = 143;
  psnr() : Dialog(kId, "PSNR") {}

  /// The result field: 15 significant digits; "Infinite" for identical images.
  std::string PsnrText() const;

  std::string m_current;   // the document's file name
  std::string m_original;  // the original's file name
  double m_psnr = 0.0;
};

/// PSNR in dB of the two images' pixel buffers, byte by byte, padding included; nullopt when
/// their effective widths or heights differ. +inf for identical buffers.
std::optional<double> PsnrOfImages(const Image& current, const Image& original);

/// Formats a PSNR as the result field shows it.
std::string FormatPsnr(double value);

/// The PSNR command (an original chosen from disk against the target's image). The image is
/// only read: no undo snapshot, no refresh.
void PsnrCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
