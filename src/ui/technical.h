#pragma once
// The "Technical Details" box: fixed text about watermarking and one OK button.

#include <span>

#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

class technical : public Dialog {
 public:
  static constexpr int kId = 144;
  technical() : Dialog(kId, "Technical Details") {}

  static constexpr const char* kGroup = "About Watermarking";
  /// The paragraphs of the group, in order.
  static std::span<const char* const> Paragraphs();
  /// What the program is built on: Qt and the codec and network libraries.
  static constexpr const char* kFooter =
      "This software uses Qt and the libpng, libjpeg-turbo, giflib, libtiff, OpenJPEG, zlib, "
      "FFTW, FreeType, fontconfig and libcurl libraries";
};

/// Shows the box; the main frame and every document offer it.
void ShowTechnicalDetails(Host& host);

}  // namespace lorvessan
