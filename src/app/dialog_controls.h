#pragma once
// Small builders the dialog windows share. Each control is named by its control number, so
// tests find it as findChild<QLineEdit*>("1002").

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace lorvessan {

template <class W>
W* Named(W* widget, int control) {
  widget->setObjectName(QString::number(control));
  return widget;
}

inline QLineEdit* ReadOnlyEdit(int control, bool centred = false) {
  auto* edit = Named(new QLineEdit, control);
  edit->setReadOnly(true);
  if (centred) edit->setAlignment(Qt::AlignCenter);
  return edit;
}

/// Digits only, as the original number fields: no sign can be typed.
inline QLineEdit* DigitsEdit(int control, QWidget* owner) {
  auto* edit = Named(new QLineEdit, control);
  edit->setValidator(new QIntValidator(0, std::numeric_limits<int32_t>::max(), owner));
  edit->setAlignment(Qt::AlignCenter);
  return edit;
}

inline QPushButton* WithId(QPushButton* button, int id) { return Named(button, id); }

/// Buttons centred in a row.
inline QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  row->addStretch(1);
  return row;
}

}  // namespace lorvessan
