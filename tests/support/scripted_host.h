#pragma once
// A Host that plays a person from a script: every dialog, file choice and colour choice takes
// the next answer in the queue, and every message box is recorded. A test then reads like the
// session it checks: choose a file, type a key, press OK, expect a message.

#include <deque>
#include <functional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "ui/host.h"

namespace lorvessan::testing {

struct RecordedMessage {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

class ScriptedHost : public Host {
 public:
  ~ScriptedHost() override;

  /// The next file dialog returns these paths (one for a save dialog).
  ScriptedHost& ChooseFile(std::string path);
  ScriptedHost& ChooseFiles(std::vector<std::string> paths);
  /// The next file dialog is cancelled.
  ScriptedHost& CancelFile();
  ScriptedHost& ChooseColorAnswer(std::optional<RGBQuad> color);
  /// The next message box returns this button (default: OK, or Yes for a yes/no box).
  ScriptedHost& AnswerMessage(int button);

  /// The next modal dialog must be a D; the function fills its fields and presses buttons
  /// (calling its handlers), and returns the button that closes it.
  template <class D>
  ScriptedHost& OnDialog(std::function<int(D&)> act) {
    steps_.push_back(
        DialogStep{typeid(D).name(), [act](Dialog& d) -> int { return act(dynamic_cast<D&>(d)); }});
    return *this;
  }
  /// The next modal dialog, whatever it is, is closed with this button.
  ScriptedHost& PressOnNextDialog(int button);

  int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                 MessageButtons buttons) override;
  std::vector<std::string> ChooseOpenFiles(const FileDialogOptions& options) override;
  std::optional<std::string> ChooseSaveFile(const FileDialogOptions& options) override;
  std::optional<RGBQuad> ChooseColor(RGBQuad initial) override;
  std::unique_ptr<Progress> CreateProgress() override;
  int RunModal(Dialog& dialog) override;
  void ShowModeless(Dialog& dialog) override;
  void CloseModeless(Dialog& dialog) override;

  const std::vector<RecordedMessage>& Messages() const { return messages_; }
  std::vector<std::string> MessageTexts() const;
  /// Filters of the file dialogs shown so far, in order.
  const std::vector<FileDialogOptions>& FileDialogs() const { return file_dialogs_; }
  /// Captions of the modal dialogs shown so far, in order.
  const std::vector<std::string>& DialogsShown() const { return dialogs_shown_; }
  /// Every StepIt of every progress object, summed.
  int ProgressSteps() const { return progress_steps_; }
  int ModelessOpen() const { return modeless_open_; }
  /// True when every scripted answer was used.
  bool ScriptDone() const { return steps_.empty(); }

 private:
  struct FileStep {
    std::vector<std::string> paths;  // empty: cancel
  };
  struct ColorStep {
    std::optional<RGBQuad> color;
  };
  struct MessageStep {
    int button;
  };
  struct DialogStep {
    std::string type;
    std::function<int(Dialog&)> act;
  };
  struct AnyDialogStep {
    int button;
  };
  using Step = std::variant<FileStep, ColorStep, MessageStep, DialogStep, AnyDialogStep>;

  template <class T>
  bool NextIs() const {
    return !steps_.empty() && std::holds_alternative<T>(steps_.front());
  }
  void Unexpected(const std::string& what);

  std::deque<Step> steps_;
  std::vector<RecordedMessage> messages_;
  std::vector<FileDialogOptions> file_dialogs_;
  std::vector<std::string> dialogs_shown_;
  int progress_steps_ = 0;
  int modeless_open_ = 0;
};

}  // namespace lorvessan::testing
