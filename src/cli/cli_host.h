#pragma once
// The Host of the command line: message boxes go to stderr, and every dialog is cancelled (the
// commands fill their parameters from the arguments instead), so a command never waits for a
// person.

#include <functional>
#include <map>
#include <ostream>

#include "ui/host.h"

namespace lorvessan::cli {

class CliHost : public Host {
 public:
  explicit CliHost(std::ostream& err) : err_(err) {}

  int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                 MessageButtons buttons) override;
  std::vector<std::string> ChooseOpenFiles(const FileDialogOptions& options) override;
  std::optional<std::string> ChooseSaveFile(const FileDialogOptions& options) override;
  std::optional<RGBQuad> ChooseColor(RGBQuad initial) override;
  std::unique_ptr<Progress> CreateProgress() override;
  int RunModal(Dialog& dialog) override;

  /// Every message box text shown so far, in order.
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  std::ostream& err_;
  std::vector<std::string> messages_;
};

}  // namespace lorvessan::cli
