// The attacks and conversions: one image operation each, on the document's image.
#include "imageops/attacks.h"

#include "image/ops.h"
#include "imageops/attack_dialogs.h"

namespace lorvessan {

// The snapshot comes before the dialog, so a cancelled dialog still replaces the undo copy.

void NegativeCommand(ImageCommandTarget& doc) {
  doc.RunImageCommand([](Image& image) { Negative(image); });
}

void ThumbnailCommand(ImageCommandTarget& doc) {
  doc.RunImageCommand([](Image& image) { Thumbnail(image, 150, 150, MakeRgb(0, 0, 0)); });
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
  if (doc.host().RunModal(dialog) == kIdOk) Gamma(*doc.GetImage(), dialog.m_gamma);
  doc.FinishImageCommand();
}

void RotateCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  rotate dialog;
  if (doc.host().RunModal(dialog) == kIdOk) {
    Rotate(*doc.GetImage(), dialog.m_angle);
    doc.CacheSizes();
  }
  doc.FinishImageCommand();
}

void UniformNoiseCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  noise dialog;
  if (doc.host().RunModal(dialog) == kIdOk) Noise(*doc.GetImage(), dialog.m_level);
  doc.FinishImageCommand();
}

}  // namespace lorvessan
