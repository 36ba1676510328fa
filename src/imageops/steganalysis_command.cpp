// The desktop's "Steganalysis..." command: the report on the active document's image.
#include "imageops/steganalysis_dialog.h"

namespace lorvessan {

void SteganalysisCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  steganalysis dialog;
  dialog.m_title = doc.m_filename;
  dialog.m_report = AnalysePicture(*doc.GetImage());
  doc.host().RunModal(dialog);
}

}  // namespace lorvessan
