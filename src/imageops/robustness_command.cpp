// The desktop's "Robustness Report..." command: the report on the active document's image.
#include <memory>

#include "base/file_io.h"
#include "imageops/robustness_dialog.h"

namespace lorvessan {

void robustness::OnSaveHtml(Host& host) {
  FileDialogOptions options;
  options.filter = kRobustnessHtmlFilter;
  options.initial_name = "robustness";
  options.overwrite_prompt = true;
  std::optional<std::string> chosen = host.ChooseSaveFile(options);
  if (!chosen) return;
  std::string path = *chosen;
  const size_t slash = path.find_last_of('/');
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) path += ".html";
  const std::string html = RobustnessHtml(m_report, m_title);
  std::string error;
  if (html.empty()) error = "The heat map could not be encoded.";
  else if (WriteFileAtomic(path, html, error)) return;
  host.MessageBox(error, "Robustness Report", MessageIcon::kExclamation);
}

// The image is only read: no undo snapshot, no refresh, as with PSNR.
void RobustnessReportCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  robustness dialog;
  dialog.m_title = doc.m_filename;
  RobustnessOptions options;
  std::string error;
  bool done;
  {
    std::unique_ptr<Progress> progress = host.CreateProgress();
    progress->SetRange(0, int(RobustnessCellCount(options)));
    progress->SetStep(1);
    options.on_cell = [&progress] { progress->StepIt(); };
    done = RunRobustness(*doc.GetImage(), options, dialog.m_report, error);
  }
  if (!done) {
    host.MessageBox(error, "Robustness Report", MessageIcon::kExclamation);
    return;
  }
  host.RunModal(dialog);
}

}  // namespace lorvessan
