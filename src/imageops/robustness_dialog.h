#pragma once
// The "Robustness Report" window's model: the finished report, shown as a table and a heat map,
// with "Save HTML..." writing the self-contained page.

#include <string>

#include "imageops/robustness.h"
#include "ui/command_target.h"
#include "ui/dialog.h"

namespace lorvessan {

class Host;

inline constexpr const char* kRobustnessHtmlFilter = "HTML (*.html)|*.html||";

class robustness : public Dialog {
 public:
  static constexpr int kId = 900;
  static constexpr int kSaveHtmlControl = 901;
  robustness() : Dialog(kId, "Robustness Report") {}

  /// Asks for a file and writes the HTML page there (".html" added when the name has no
  /// extension); a failed write is told in a message box and leaves any old file as it was.
  void OnSaveHtml(Host& host);

  RobustnessReport m_report;
  std::string m_title;  // the document's file name
};

/// Every mark against every attack on the target's image, shown in the "Robustness Report"
/// window. The image is only read: no undo snapshot, no refresh.
void RobustnessReportCommand(ImageCommandTarget& doc);
/// Waits for reports the person cancelled that are still finishing their last steps. The
/// program calls it before it ends, while everything those steps use still exists.
void WaitForCancelledReports();

}  // namespace lorvessan
