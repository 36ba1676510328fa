#pragma once
// A running desktop program for one test: the application object with its main window on the
// offscreen platform, settings in a private folder, and the person replaced through the Host's
// test seams (every modal dialog is answered by `modal`, message boxes are recorded).
// The QApplication comes from tests/app/main.cpp, which every desktop test shares.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/child_frame.h"
#include "app/main_window.h"
#include "app/ostrel_app.h"
#include "support/temp_dir.h"

namespace lorvessan::testing {

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Writes a width x height 24-bit bitmap whose pixel (x, y), y from the top, is colour(x, y).
  std::string MakeBitmap(const std::string& name, int width, int height,
                         const std::function<RGBQuad(int, int)>& colour);
  std::string MakeBitmap(const std::string& name, int width, int height, RGBQuad fill) {
    return MakeBitmap(name, width, height, [fill](int, int) { return fill; });
  }

  MainWindow& window() { return *app_->mainWindow(); }
  CChildFrame* ActiveFrame() { return window().ActiveChild(); }
  /// Processes pending events until the windows are laid out and painted.
  static void Settle();

  TempDir temp_;
  std::unique_ptr<COstrelApp> app_;
  std::vector<std::string> messages_;
  std::vector<std::string> modal_captions_;
  /// Answers every message box (after it is recorded); the default presses OK.
  std::function<int(const std::string&)> message_answer_ = [](const std::string&) {
    return int(kIdOk);
  };
  /// Answers every modal dialog; the default closes it with Cancel.
  std::function<int(DialogWidget&)> modal_ = [](DialogWidget&) { return int(kIdCancel); };
};

/// The menu entry (searched through the submenus) that sends `command`; nullptr when none does.
QAction* MenuAction(const QList<QAction*>& actions, int command);

}  // namespace lorvessan::testing
