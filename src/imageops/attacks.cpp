// The attacks and conversions: one image operation each, on the document's image.
#include "document/ostreldoc.h"
#include "image/ops.h"
#include "imageops/attack_dialogs.h"

namespace lorvessan {

// The snapshot comes before the dialog, so a cancelled dialog still replaces the undo copy.

void COstrelDoc::OnNegative() {
  RunImageCommand([](Image& image) { Negative(image); });
}

void COstrelDoc::OnThumbnail() {
  RunImageCommand([](Image& image) { Thumbnail(image, 150, 150, MakeRgb(0, 0, 0)); });
}

void COstrelDoc::OnTrueColor() {
  RunImageCommand([](Image& image) { image.IncreaseBpp(24); });
}

void COstrelDoc::OnGrayScale() {
  RunImageCommand([](Image& image) { GrayScale(image); });
}

void COstrelDoc::OnGamma() {
  if (!HasImage()) return;
  SnapshotForUndo();
  lumiance dialog;
  if (host_.RunModal(dialog) == kIdOk) Gamma(*GetImage(), dialog.m_gamma);
  FinishImageCommand();
}

void COstrelDoc::OnRotate() {
  if (!HasImage()) return;
  SnapshotForUndo();
  rotate dialog;
  if (host_.RunModal(dialog) == kIdOk) {
    Rotate(*GetImage(), dialog.m_angle);
    m_width = GetImage()->GetWidth();
    m_effwidth = GetImage()->GetEffWidth();
    m_height = GetImage()->GetHeight();
  }
  FinishImageCommand();
}

void COstrelDoc::OnUniformNoise() {
  if (!HasImage()) return;
  SnapshotForUndo();
  noise dialog;
  if (host_.RunModal(dialog) == kIdOk) Noise(*GetImage(), dialog.m_level);
  FinishImageCommand();
}

}  // namespace lorvessan
