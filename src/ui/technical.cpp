/*
 * Supplies the text of the details box and shows it. The paragraphs live in a static table that is
 * handed out as a span, and the show function builds a fresh dialog for each call and runs it
 * through the host.
 */
#include "ui/technical.h"

namespace lorvessan {

std::span<const char* const> technical::Paragraphs() {
  // Adjacent literals join into one string, and only a comma ends a paragraph. Dropping a comma
  // would merge two paragraphs without a compile error.
  static constexpr const char* kParagraphs[] = {
      "Digital watermarking is a technique which allows to add hidden copyright or other "
      "verification messages to digital audio, video, or image signals. Such message is a group "
      "of bits describing information pertaining to the signal or to the signal's creator.",
      "There are two types of watermarks. Visible and invisible. Invisible watermarks can be used "
      "in multiple applications. Their detection is made algorithmically via special systems "
      "(detectors).",
      "Digital image watermarking obeys certain general rules. Each method has \"key\" according "
      "to which the watermark will be placed. Many times there are two kind of keys. A private "
      "one, owned by he who created the watermark, and a public one for the end user.",
      "Depending on the watermark method, some watermarks are robust to different kind of "
      "attacks, such as jpeg compression or cropping and resizing, and some are fragile to the "
      "slightest manipulation. This is why in this program the defaut format is Bitmap.",
      "Bitmap format saves the image without any compression, not even a lossless one. If you "
      "want to save an image to a different format kind you must go to the \"Save As\" function.",
      "If you want to watermark many images together with one watermark, close all windows and go "
      "on Watermarking -> Batch Watermarking.Select the type of watermark you want to embed and "
      "press Start.",
      "Watermarks generated using key 1 and key 2, can coexist.",
  };
  return kParagraphs;
}

// The box is a local object, so it exists only until RunModal returns. The result is ignored,
// since nothing depends on how the box was closed.
void ShowTechnicalDetails(Host& host) {
  technical box;
  host.RunModal(box);
}

}  // namespace lorvessan
