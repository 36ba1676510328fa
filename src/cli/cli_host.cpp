#include "cli/cli_host.h"

#include "cli/cli.h"

namespace lorvessan::cli {

namespace {

class SilentProgress : public Progress {
 public:
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override {}
};

}  // namespace

int CliHost::MessageBox(const std::string& text, const std::string& caption, MessageIcon,
                        MessageButtons buttons) {
  messages_.push_back(text);
  // The program's own name as a caption says no more than the prefix every message has.
  const bool plain = caption.empty() || caption == "Lorvessan";
  WriteMessage(err_, plain ? text : caption + ": " + text);
  return buttons == MessageButtons::kYesNo ? kIdYes : kIdOk;
}

// Nobody is there to choose: every chooser is cancelled.
std::vector<std::string> CliHost::ChooseOpenFiles(const FileDialogOptions&) { return {}; }
std::optional<std::string> CliHost::ChooseSaveFile(const FileDialogOptions&) {
  return std::nullopt;
}
std::optional<RGBQuad> CliHost::ChooseColor(RGBQuad) { return std::nullopt; }

std::unique_ptr<Progress> CliHost::CreateProgress() { return std::make_unique<SilentProgress>(); }

int CliHost::RunModal(Dialog&) { return kIdCancel; }

}  // namespace lorvessan::cli
