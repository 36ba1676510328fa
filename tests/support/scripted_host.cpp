/*
 * Answers the program's requests for user input from a queue filled beforehand by the test. The
 * scripting calls append steps and return the host for chaining; the Host overrides look only at
 * the front step and remove it when its kind fits. A request of the wrong kind fails the test and
 * gets a cancelling answer, while an unscripted message box gets a default. Requests are also
 * recorded or counted for later checks.
 */
#include "support/scripted_host.h"

#include <gtest/gtest.h>

namespace lorvessan::testing {

namespace {

// Counts into the host's own total through a reference, so the host must outlive the progress
// objects it creates.
class CountingProgress : public Progress {
 public:
  explicit CountingProgress(int& steps) : steps_(steps) {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override { ++steps_; }

 private:
  int& steps_;
};

}  // namespace

ScriptedHost::~ScriptedHost() = default;

ScriptedHost& ScriptedHost::ChooseFile(std::string path) {
  steps_.push_back(FileStep{{std::move(path)}});
  return *this;
}
ScriptedHost& ScriptedHost::ChooseFiles(std::vector<std::string> paths) {
  steps_.push_back(FileStep{std::move(paths)});
  return *this;
}
ScriptedHost& ScriptedHost::CancelFile() {
  // A step without paths stands for cancelling: an open dialog returns the empty list, a save
  // dialog nullopt.
  steps_.push_back(FileStep{});
  return *this;
}
ScriptedHost& ScriptedHost::ChooseColorAnswer(std::optional<RGBQuad> color) {
  steps_.push_back(ColorStep{color});
  return *this;
}
ScriptedHost& ScriptedHost::AnswerMessage(int button) {
  steps_.push_back(MessageStep{button});
  return *this;
}
ScriptedHost& ScriptedHost::PressOnNextDialog(int button) {
  steps_.push_back(AnyDialogStep{button});
  return *this;
}

void ScriptedHost::Unexpected(const std::string& what) {
  // ADD_FAILURE does not stop the test, so callers must still return a usable answer.
  ADD_FAILURE() << "The script did not expect " << what;
}

int ScriptedHost::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                             MessageButtons buttons) {
  messages_.push_back({text, caption, icon});
  // A message step counts only at the front. With a file step there, a yes/no box returns kIdYes
  // and the file step stays queued.
  if (NextIs<MessageStep>()) {
    int button = std::get<MessageStep>(steps_.front()).button;
    steps_.pop_front();
    return button;
  }
  return buttons == MessageButtons::kYesNo ? kIdYes : kIdOk;
}

std::vector<std::string> ScriptedHost::ChooseOpenFiles(const FileDialogOptions& options) {
  file_dialogs_.push_back(options);
  // A step of another kind is left in place, so ScriptDone stays false as well.
  if (!NextIs<FileStep>()) {
    Unexpected("an open-file dialog");
    return {};
  }
  std::vector<std::string> paths = std::get<FileStep>(steps_.front()).paths;
  steps_.pop_front();
  return paths;
}

std::optional<std::string> ScriptedHost::ChooseSaveFile(const FileDialogOptions& options) {
  file_dialogs_.push_back(options);
  if (!NextIs<FileStep>()) {
    Unexpected("a save-file dialog");
    return std::nullopt;
  }
  std::vector<std::string> paths = std::get<FileStep>(steps_.front()).paths;
  steps_.pop_front();
  // Only the first path matters for saving; further ones are dropped with the step.
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

std::optional<RGBQuad> ScriptedHost::ChooseColor(RGBQuad) {
  if (!NextIs<ColorStep>()) {
    Unexpected("the colour chooser");
    return std::nullopt;
  }
  std::optional<RGBQuad> color = std::get<ColorStep>(steps_.front()).color;
  steps_.pop_front();
  return color;
}

std::unique_ptr<Progress> ScriptedHost::CreateProgress() {
  return std::make_unique<CountingProgress>(progress_steps_);
}

int ScriptedHost::RunModal(Dialog& dialog) {
  dialogs_shown_.push_back(dialog.Caption());
  // Checked before the typed step because it accepts any dialog and runs none of its handlers.
  if (NextIs<AnyDialogStep>()) {
    int button = std::get<AnyDialogStep>(steps_.front()).button;
    steps_.pop_front();
    return button;
  }
  if (!NextIs<DialogStep>()) {
    Unexpected("the dialog \"" + dialog.Caption() + "\"");
    return kIdCancel;
  }
  // Copied and removed before it runs: act may open further dialogs or message boxes, and these
  // must find the following step at the front.
  DialogStep step = std::get<DialogStep>(steps_.front());
  steps_.pop_front();
  // Compares the exact dynamic type, so a class derived from the scripted one does not match. The
  // step is already used up by then.
  if (step.type != typeid(dialog).name()) {
    Unexpected("the dialog \"" + dialog.Caption() + "\" (another dialog was scripted)");
    return kIdCancel;
  }
  return step.act(dialog);
}

void ScriptedHost::ShowModeless(Dialog&) { ++modeless_open_; }
void ScriptedHost::CloseModeless(Dialog&) { --modeless_open_; }

std::vector<std::string> ScriptedHost::MessageTexts() const {
  std::vector<std::string> texts;
  for (const RecordedMessage& m : messages_) texts.push_back(m.text);
  return texts;
}

}  // namespace lorvessan::testing
