// The windows of sealed files and steganalysis: the key dialog, the found file, the report.
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "imageops/steganalysis_dialog.h"
#include "watermark/sealed_commands.h"

namespace lorvessan {

namespace {

// The first button is named kIdOk whatever number it closes with, so "Save..." in the found-file
// window is also found under kIdOk. Both buttons come in from the caller and are placed in the
// layout here.
void AddButtons(QVBoxLayout* layout, QPushButton* ok, QPushButton* cancel) {
  ok->setObjectName(QString::number(kIdOk));
  cancel->setObjectName(QString::number(kIdCancel));
  ok->setDefault(true);
  layout->addLayout(ButtonRow({ok, cancel}));
}

// Masked key fields that keep the letters as typed: a sealed file's key is case-sensitive, and
// it is taken as UTF-8, as the command line reads it from a key file, so a key with any
// character opens the same file on both sides.
QLineEdit* SealKeyEdit(int control, std::string& field) {
  auto* edit = Named(new QLineEdit, control);
  edit->setEchoMode(QLineEdit::Password);
  // The text is set before the signal is connected, so filling the field with the starting key
  // does not write back to the model.
  edit->setText(QString::fromStdString(field));
  // Each edit is written to the field at once, as UTF-8: a typed "é" becomes two bytes. The field
  // is held by reference and must outlive the edit; the edit is also the context object, so the
  // connection ends with it.
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [&field](const QString& text) { field = text.toStdString(); });
  return edit;
}

// Serves both uses of a key: with m_confirm set it asks twice, otherwise once. It does not compare
// the two entries.
class SealKeyWidget : public DialogWidget {
 public:
  SealKeyWidget(sealkey& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow("Key:", SealKeyEdit(sealkey::kIdcKey, m.m_key));
    // Without m_confirm no second field is made, and m_rekey keeps the value it had.
    if (m.m_confirm)
      form->addRow("Re-enter key:", SealKeyEdit(sealkey::kIdcReenteredKey, m.m_rekey));
    layout->addLayout(form);
    AddButtons(layout, CloseButton("OK", kIdOk), CloseButton("Cancel", kIdCancel));
    setMinimumWidth(DialogUnitsToPixels(200, 0).x());
  }
};
LORVESSAN_REGISTER_DIALOG(sealkey::kId, sealkey, SealKeyWidget);

// Shows the name and size of the file that was found and leaves the choice to the button pressed;
// nothing is written to disk here.
class SealedFileWidget : public DialogWidget {
 public:
  SealedFileWidget(sealedfile& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("A hidden file has been found"));
    auto* form = new QFormLayout;
    auto* name = ReadOnlyEdit(sealedfile::kIdcName);
    auto* size = ReadOnlyEdit(sealedfile::kIdcSize);
    // Set once as text because of the unit: a size of 1200 shows as "1200 bytes". The field is not
    // bound, so a later change of m_size would not appear.
    size->setText(QString::number(m.m_size) + " bytes");
    form->addRow("Name:", name);
    form->addRow("Size:", size);
    layout->addLayout(form);
    AddButtons(layout, CloseButton("Save...", sealedfile::kIdSave),
               CloseButton("Cancel", kIdCancel));
    Bind(name, m.m_name);
    setMinimumWidth(DialogUnitsToPixels(200, 0).x());
  }
};
LORVESSAN_REGISTER_DIALOG(sealedfile::kId, sealedfile, SealedFileWidget);

// The report is turned into text once, at construction, and shown in a field that can be selected
// and copied but not edited.
class SteganalysisWidget : public DialogWidget {
 public:
  SteganalysisWidget(steganalysis& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        "Chi-square attack (p: probability of embedding), RS and sample-pair analysis (estimated "
        "fraction of samples carrying a message, per channel)"));
    auto* report = Named(new QPlainTextEdit, steganalysis::kIdcReport);
    report->setReadOnly(true);
    // Plain text keeps the report's line breaks and shows a character such as "<" as it is, where
    // a rich-text call could take it for markup.
    report->setPlainText(QString::fromStdString(SteganalysisText(m.m_report)));
    // Only the y part is used here, as only the x part is used for the width below. The stretch of
    // 1 then gives the report any extra height.
    report->setMinimumHeight(DialogUnitsToPixels(0, 90).y());
    layout->addWidget(report, 1);
    // There is nothing to cancel, so the row is built directly and not through AddButtons, which
    // needs two buttons.
    layout->addLayout(ButtonRow({Named(CloseButton("OK", kIdOk), kIdOk)}));
    setMinimumWidth(DialogUnitsToPixels(300, 0).x());
  }
};
LORVESSAN_REGISTER_DIALOG(steganalysis::kId, steganalysis, SteganalysisWidget);

}  // namespace

}  // namespace lorvessan
