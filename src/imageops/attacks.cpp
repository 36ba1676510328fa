// The attacks and conversions: one image operation each, on the document's image.
#include "imageops/attacks.h"

#include "image/ops.h"
#include "imageops/attack_dialogs.h"

namespace lorvessan {

namespace {

// An operation of the image library reports failure as false and its reason on the image.
Result<void> Checked(const Image& image, bool done) {
  if (done) return {};
  return Error{ErrorKind::kOutOfMemory, image.GetLastError()};
}

// The end of a command whose operation can fail: the person is told, the image is as it was.
void Report(ImageCommandTarget& doc, const Result<void>& done) {
  if (!done) doc.host().MessageBox(done.message());
}

}  // namespace

Result<void> ApplyGamma(Image& image, const GammaParams& params) {
  return Checked(image, Gamma(image, params.gamma));
}

Result<void> ApplyRotate(Image& image, const RotateParams& params) {
  return Checked(image, Rotate(image, params.angle));
}

Result<void> ApplyNoise(Image& image, const NoiseParams& params) {
  return Checked(image, Noise(image, params.level));
}

Result<void> ApplyThumbnail(Image& image) {
  return Checked(image, Thumbnail(image, 150, 150, MakeRgb(0, 0, 0)));
}

// The snapshot comes before the dialog, so a cancelled dialog still replaces the undo copy.

void NegativeCommand(ImageCommandTarget& doc) {
  doc.RunImageCommand([](Image& image) { Negative(image); });
}

void ThumbnailCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  Report(doc, ApplyThumbnail(*doc.GetImage()));
  doc.FinishImageCommand();
}

void TrueColorCommand(ImageCommandTarget& doc) {
  doc.RunImageCommand([](Image& image) { image.IncreaseBpp(24); });
}

void GrayScaleCommand(ImageCommandTarget& doc) {
  doc.RunImageCommand([](Image& image) { GrayScale(image); });
}

void GammaCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  lumiance dialog;
  if (doc.host().RunModal(dialog) == kIdOk)
    Report(doc, ApplyGamma(*doc.GetImage(), GammaParams{dialog.m_gamma}));
  doc.FinishImageCommand();
}

void RotateCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  rotate dialog;
  if (doc.host().RunModal(dialog) == kIdOk) {
    Report(doc, ApplyRotate(*doc.GetImage(), RotateParams{dialog.m_angle}));
    doc.CacheSizes();
  }
  doc.FinishImageCommand();
}

void UniformNoiseCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  noise dialog;
  if (doc.host().RunModal(dialog) == kIdOk)
    Report(doc, ApplyNoise(*doc.GetImage(), NoiseParams{dialog.m_level}));
  doc.FinishImageCommand();
}

}  // namespace lorvessan
