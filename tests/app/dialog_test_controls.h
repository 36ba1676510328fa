#pragma once
// Finding a dialog window's controls by their control numbers, and pressing its buttons.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/dialog_widget.h"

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

}  // namespace lorvessan
