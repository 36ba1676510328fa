#pragma once
// Finding a dialog window's controls by their control numbers, pressing its buttons, and a
// Qt host for showing one window at a time without the main window.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "app/dialog_widget.h"
#include "app/qt_host.h"

namespace lorvessan {

template <class W>
W* Control(QWidget& dialog, int id) {
  W* w = dialog.findChild<W*>(QString::number(id));
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

/// Clicks button `button` and returns the result it gave the window (0 while it stays open).
inline int Press(DialogWidget& widget, int button) {
  Control<QPushButton>(widget, button)->click();
  return widget.result();
}

/// A Qt host whose message boxes are recorded in messages_ and answered with OK. The test
/// program's main() runs the one QApplication.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.SetMessageAnswerForTesting([this](const QtHost::MessageRecord& m) {
      messages_.push_back(m.text);
      return kIdOk;
    });
  }
  QtHost host_;
  std::vector<std::string> messages_;
};

}  // namespace lorvessan
