// The desktop's "Robustness Report..." command: the report on the active document's image.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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
  if (path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
    path += ".html";
  const std::string html = RobustnessHtml(m_report, m_title);
  std::string error;
  if (html.empty())
    error = "The heat map could not be encoded.";
  else if (WriteFileAtomic(path, html, error))
    return;
  host.MessageBox(error, "Robustness Report", MessageIcon::kExclamation);
}

namespace {

// One run of the report off the user-interface thread. It owns its copy of the image and
// everything the work touches, so a run the person cancelled may finish its last steps
// after the command has returned, whatever happens to the document meanwhile.
struct ReportRun {
  Image image;
  RobustnessOptions options;
  RobustnessReport report;
  std::string error;
  bool done = false;
  std::exception_ptr failure;
  std::atomic<int> steps{0};
  std::atomic<bool> cancel{false}, finished{false};
};

// Cancelled runs still finishing their current steps. The program waits for them before it
// ends (WaitForCancelledReports), while the statics those steps use still exist.
class Leftovers {
 public:
  ~Leftovers() { JoinAll(); }
  void JoinAll() {
    std::lock_guard lock(mutex_);
    for (auto& [thread, run] : runs_) thread.join();
    runs_.clear();
  }
  void Keep(std::thread thread, std::shared_ptr<ReportRun> run) {
    std::lock_guard lock(mutex_);
    // Runs that have ended since are joined now rather than at the end.
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (it->second->finished) {
        it->first.join();
        it = runs_.erase(it);
      } else {
        ++it;
      }
    }
    runs_.emplace_back(std::move(thread), std::move(run));
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::thread, std::shared_ptr<ReportRun>>> runs_;
};

Leftovers& CancelledRuns() {
  static Leftovers runs;
  return runs;
}

// How long Cancel waits for the work to stop before the person gets the program back.
constexpr int kCancelWaitMs = 500;

}  // namespace

void WaitForCancelledReports() { CancelledRuns().JoinAll(); }

// The image is only read: no undo snapshot, no refresh, as with PSNR.
void RobustnessReportCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  CancelledRuns();  // made before any run, so it is destroyed after the runs' last use
  robustness dialog;
  dialog.m_title = doc.m_filename;
  auto run = std::make_shared<ReportRun>();
  run->image = *doc.GetImage();
  run->options.on_mark = [raw = run.get()] { ++raw->steps; };
  run->options.on_cell = [raw = run.get()] { ++raw->steps; };
  run->options.cancelled = [raw = run.get()] { return raw->cancel.load(); };
  {
    // The work runs on a thread of its own while this one keeps the progress bar and its
    // Cancel button alive; the bar counts every mark and every cell, so it ends with the work.
    std::unique_ptr<Progress> progress = host.CreateProgress();
    progress->SetRange(0, int(RobustnessStepCount(run->options)));
    progress->SetStep(1);
    progress->EnableCancel();
    std::thread worker([run] {
      try {
        run->done = RunRobustness(run->image, run->options, run->report, run->error);
      } catch (...) {
        run->failure = std::current_exception();
      }
      run->finished = true;
    });
    int shown = 0;
    auto catch_up = [&] {
      for (const int now = run->steps; shown < now; ++shown) progress->StepIt();
    };
    int waited_after_cancel = 0;
    while (!run->finished) {
      catch_up();
      progress->Wait(50);
      if (progress->Cancelled()) run->cancel = true;
      // A cell in the middle of a long step on a large picture stops at its next check; the
      // person does not wait for that.
      if (run->cancel && (waited_after_cancel += 50) >= kCancelWaitMs) break;
    }
    if (!run->finished) {
      CancelledRuns().Keep(std::move(worker), run);
      return;
    }
    catch_up();
    worker.join();
    if (run->failure) std::rethrow_exception(run->failure);
  }
  if (!run->done) {
    if (run->error != kRobustnessCancelled)
      host.MessageBox(run->error, "Robustness Report", MessageIcon::kExclamation);
    return;
  }
  dialog.m_report = std::move(run->report);
  host.RunModal(dialog);
}

}  // namespace lorvessan
