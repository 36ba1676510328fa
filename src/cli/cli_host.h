#pragma once
// The Host of the command line: dialogs are answered once from the arguments, message boxes go
// to stderr, and a dialog shown a second time (a retry loop after an error) is cancelled, so a
// command never loops waiting for a person.

#include <functional>
#include <map>
#include <ostream>

#include "ui/host.h"

namespace lorvessan::cli {

class CliHost : public Host {
 public:
  explicit CliHost(std::ostream& err) : err_(err) {}

  using DialogAnswer = std::function<int(Dialog&)>;
  /// Answers the first showing of dialog `id`; later showings are cancelled.
  void AnswerDialog(int id, DialogAnswer answer) { answers_[id] = std::move(answer); }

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
  std::map<int, DialogAnswer> answers_;
  std::map<int, int> shown_;
  std::vector<std::string> messages_;
};

}  // namespace lorvessan::cli
