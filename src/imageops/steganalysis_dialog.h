#pragma once
// The "Steganalysis" window's model: the report on the document's picture, shown as text.

#include "imageops/steganalysis.h"
#include "ui/command_target.h"
#include "ui/dialog.h"

namespace lorvessan {

class steganalysis : public Dialog {
 public:
  static constexpr int kId = 920;
  static constexpr int kIdcReport = 921;
  steganalysis() : Dialog(kId, "Steganalysis") {}

  SteganalysisReport m_report;
  std::string m_title;  // the document's file name
};

/// Analyses the target's image and shows the report; the image is only read.
void SteganalysisCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
