#pragma once
// The desktop's Host: Qt message boxes, file and colour choosers, a progress dialog that stays
// painted while it is stepped, and the dialogs of the registry (app/dialog_registry.h) shown
// modal or modeless. Tests replace the person through the ...ForTesting seams and still get
// the real widgets.

#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>

#include "app/dialog_widget.h"
#include "ui/host.h"

class QWidget;

namespace lorvessan {

/// The "label|patterns|...||" filter as Qt name filters ("label (*.a *.b)").
QStringList QtNameFilters(const std::string& filter);

/// Widens a window so that its title fits in its title bar (up to the screen's width).
void WideEnoughForTitle(QWidget& window);

class QtHost : public Host {
 public:
  QtHost();
  ~QtHost() override;
  QtHost(const QtHost&) = delete;
  QtHost& operator=(const QtHost&) = delete;

  /// The one desktop Host (created by the application before any window).
  static QtHost& Instance();

  /// The window that owns dialogs and modeless panels (the main window).
  void SetOwner(QWidget* owner) { owner_ = owner; }
  QWidget* Owner() const;

  int MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                 MessageButtons buttons) override;
  std::vector<std::string> ChooseOpenFiles(const FileDialogOptions& options) override;
  std::optional<std::string> ChooseSaveFile(const FileDialogOptions& options) override;
  std::optional<RGBQuad> ChooseColor(RGBQuad initial) override;
  std::unique_ptr<Progress> CreateProgress() override;
  int RunModal(Dialog& dialog) override;
  void ShowModeless(Dialog& dialog) override;
  void CloseModeless(Dialog& dialog) override;
  void ShowStatus(const std::string& text) override;
  /// Where ShowStatus writes (the main window's message pane).
  void SetStatusHook(std::function<void(const QString&)> hook) { status_ = std::move(hook); }

  /// The window of a model shown modeless, or nullptr.
  DialogWidget* ModelessWidget(const Dialog& dialog) const;
  /// Called after the person closed a modeless window; its owner may then release the model.
  void SetModelessClosedHook(std::function<void(Dialog&)> hook) {
    modeless_closed_ = std::move(hook);
  }

  // Test seams: each replaces the person for one kind of question. The modal driver gets the
  // shown widget and returns the button that ends the showing.
  struct MessageRecord {
    std::string text, caption;
    MessageIcon icon;
  };
  /// Where the next file dialog opens: the current folder, except for the first dialog of a
  /// session, which opens where the last session's last choice was, when that folder exists.
  QString NextDialogFolder();
  void SetMessageAnswerForTesting(std::function<int(const MessageRecord&)> answer) {
    message_answer_ = std::move(answer);
  }
  void SetOpenChooserForTesting(
      std::function<std::vector<std::string>(const FileDialogOptions&)> f) {
    open_chooser_ = std::move(f);
  }
  void SetSaveChooserForTesting(
      std::function<std::optional<std::string>(const FileDialogOptions&)> f) {
    save_chooser_ = std::move(f);
  }
  void SetModalDriverForTesting(std::function<int(DialogWidget&)> driver) {
    modal_driver_ = std::move(driver);
  }

 private:
  QPointer<QWidget> owner_;
  std::map<const Dialog*, QPointer<DialogWidget>> modeless_;
  std::function<void(Dialog&)> modeless_closed_;
  std::function<void(const QString&)> status_;
  std::function<int(const MessageRecord&)> message_answer_;
  bool first_dialog_ = true;
  std::function<std::vector<std::string>(const FileDialogOptions&)> open_chooser_;
  std::function<std::optional<std::string>(const FileDialogOptions&)> save_chooser_;
  std::function<int(DialogWidget&)> modal_driver_;
};

}  // namespace lorvessan
