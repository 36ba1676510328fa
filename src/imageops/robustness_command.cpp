// The desktop's "Robustness Report..." command: the report on the active document's image.
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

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
  bool done = false;
  {
    // The work runs on a thread of its own while this one keeps the progress bar and its
    // Cancel button alive; the bar counts every mark and every cell, so it ends with the work.
    std::unique_ptr<Progress> progress = host.CreateProgress();
    progress->SetRange(0, int(RobustnessStepCount(options)));
    progress->EnableCancel();
    std::atomic<int> steps{0};
    std::atomic<bool> cancel{false}, finished{false};
    options.on_mark = [&steps] { ++steps; };
    options.on_cell = [&steps] { ++steps; };
    options.cancelled = [&cancel] { return cancel.load(); };
    const Image& image = *doc.GetImage();
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        done = RunRobustness(image, options, dialog.m_report, error);
      } catch (...) {
        failure = std::current_exception();
      }
      finished = true;
    });
    progress->SetStep(1);
    int shown = 0;
    auto catch_up = [&] {
      for (const int now = steps; shown < now; ++shown) progress->StepIt();
    };
    while (!finished) {
      catch_up();
      progress->Wait(50);
      if (progress->Cancelled()) cancel = true;
    }
    catch_up();
    worker.join();
    if (failure) std::rethrow_exception(failure);
  }
  if (!done) {
    if (error != kRobustnessCancelled) host.MessageBox(error, "Robustness Report", MessageIcon::kExclamation);
    return;
  }
  host.RunModal(dialog);
}

}  // namespace lorvessan
