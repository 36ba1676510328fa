#pragma once
// The port between the core and a person. The desktop program answers it with Qt dialogs,
// the command line from its arguments, and the tests from a script.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "ui/dialog.h"

namespace lorvessan {

enum class MessageIcon { kNone, kInformation, kExclamation, kError, kQuestion };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

/// Options of an open or save file dialog. The filter is in the "label|patterns|...||" form.
struct FileDialogOptions {
  std::string filter;
  std::string initial_name;
  std::string default_ext;
  bool multiple = false;          // open dialogs only
  bool overwrite_prompt = false;  // save dialogs only
};

/// A progress bar that long operations step; the front end keeps it painted between steps.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetRange(int lower, int upper) = 0;
  virtual void SetStep(int step) = 0;
  virtual void StepIt() = 0;
  /// The bar at an absolute position (work counted elsewhere, e.g. on other threads).
  virtual void SetPos(int pos) { (void)pos; }
  /// Offers a Cancel button; only for work that runs off the thread of the front end, which
  /// meanwhile waits in Wait.
  virtual void EnableCancel() {}
  /// True once the person pressed Cancel.
  virtual bool Cancelled() { return false; }
  /// Lets the front end handle the person's input (Cancel) for about ms milliseconds.
  virtual void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class Host {
 public:
  virtual ~Host() = default;

  /// Shows a modal message box; returns kIdOk, kIdCancel, kIdYes or kIdNo.
  virtual int MessageBox(const std::string& text, const std::string& caption = {},
                         MessageIcon icon = MessageIcon::kNone,
                         MessageButtons buttons = MessageButtons::kOk) = 0;
  /// Asks for files to read; full paths, empty on cancel. Commands open exactly these paths;
  /// the desktop program also makes the chosen folder the current folder, which Save relies on.
  virtual std::vector<std::string> ChooseOpenFiles(const FileDialogOptions& options) = 0;
  /// Asks for a file to write; the full path as typed (no extension added), nullopt on cancel.
  virtual std::optional<std::string> ChooseSaveFile(const FileDialogOptions& options) = 0;
  /// The colour chooser; nullopt on cancel.
  virtual std::optional<RGBQuad> ChooseColor(RGBQuad initial) = 0;
  virtual std::unique_ptr<Progress> CreateProgress() = 0;
  /// Shows a modal dialog model; its handlers run as the person presses buttons.
  /// Returns kIdOk or kIdCancel (or another button's number).
  virtual int RunModal(Dialog& dialog) = 0;
  /// Shows a modeless window for the model until CloseModeless; the model's Changed() repaints it.
  virtual void ShowModeless(Dialog& /*dialog*/) {}
  virtual void CloseModeless(Dialog& /*dialog*/) {}
  /// A short note in the front end's status line (where a file was written); front ends
  /// without one drop it.
  virtual void ShowStatus(const std::string& /*text*/) {}

  /// One file to read, or nullopt on cancel.
  std::optional<std::string> ChooseOpenFile(FileDialogOptions options) {
    options.multiple = false;
    std::vector<std::string> files = ChooseOpenFiles(options);
    if (files.empty()) return std::nullopt;
    return files.front();
  }
};

}  // namespace lorvessan
