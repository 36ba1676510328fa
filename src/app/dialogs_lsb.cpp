// The windows of the LSB marks and their ciphers: the two key dialogs, "Watermark Details" and
// "Watermark". Each control is named by its control number (findChild<QLineEdit*>("1002")).

#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "app/icons.h"
#include "crypto/password.h"
#include "crypto/secret.h"
#include "watermark/result.h"
#include "watermark/spatialtext.h"

namespace lorvessan {

namespace {

// A masked key field that turns each typed letter into lower case at once, by the same rule
// the key bytes follow, so what is stored is exactly what was typed in lower case.
QLineEdit* KeyEdit(int control) {
  auto* edit = Named(new QLineEdit, control);
  edit->setEchoMode(QLineEdit::Password);
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    // The byte copies of the key are wiped at once; Qt keeps its own text.
    std::string typed = QStringToBytes(text);
    std::string lowered_bytes = LowerCaseKeyText(typed);
    QString lowered = BytesToQString(lowered_bytes);
    WipeSecret(typed);
    WipeSecret(lowered_bytes);
    if (lowered == text) return;
    int cursor = edit->cursorPosition();
    edit->setText(lowered);
    edit->setCursorPosition(cursor);
  });
  return edit;
}

// Two radio buttons, neither chosen at first; a click sets the method at once.
template <class Model>
QGroupBox* MethodGroup(const char* title, int xor_control, int blowfish_control, Model& m) {
  auto* group = new QGroupBox(title);
  auto* row = new QHBoxLayout(group);
  auto* xor_radio = Named(new QRadioButton(Tr("XOR")), xor_control);
  auto* blowfish_radio = Named(new QRadioButton(Tr("Blowfish")), blowfish_control);
  xor_radio->setChecked(m.m_method == CipherMethod::kXor);
  blowfish_radio->setChecked(m.m_method == CipherMethod::kBlowfish);
  QObject::connect(xor_radio, &QRadioButton::clicked, group, [&m] { m.OnXor(); });
  QObject::connect(blowfish_radio, &QRadioButton::clicked, group, [&m] { m.OnBlowfish(); });
  row->addWidget(xor_radio);
  row->addWidget(blowfish_radio);
  return group;
}

void AddOkCancel(DialogWidget& dialog, QVBoxLayout* layout, QPushButton* ok, QPushButton* cancel) {
  ok->setObjectName(QString::number(kIdOk));
  cancel->setObjectName(QString::number(kIdCancel));
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  dialog.setMinimumWidth(DialogUnitsToPixels(200, 0).x());
}

class PasswordWidget : public DialogWidget {
 public:
  PasswordWidget(password& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* key = KeyEdit(password::kIdcKey);
    auto* rekey = KeyEdit(password::kIdcReenteredKey);
    form->addRow("Enter encryption key:", key);
    form->addRow("Re-enter key:", rekey);
    layout->addLayout(form);
    layout->addWidget(
        MethodGroup("Encryption Method", password::kIdcXor, password::kIdcBlowfish, m));
    AddOkCancel(*this, layout, CloseButton(Tr("OK"), kIdOk), CloseButton(Tr("Cancel"), kIdCancel));
    Bind(key, m.m_key);
    Bind(rekey, m.m_rekey);
  }
};
LORVESSAN_REGISTER_DIALOG(password::kId, password, PasswordWidget);

class DPasswordWidget : public DialogWidget {
 public:
  DPasswordWidget(dpassword& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* key = KeyEdit(dpassword::kIdcKey);
    form->addRow("Decryption key:", key);
    layout->addLayout(form);
    layout->addWidget(
        MethodGroup("Decryption Method", dpassword::kIdcXor, dpassword::kIdcBlowfish, m));
    AddOkCancel(*this, layout, CloseButton(Tr("OK"), kIdOk), CloseButton(Tr("Cancel"), kIdCancel));
    Bind(key, m.m_key);
  }
};
LORVESSAN_REGISTER_DIALOG(dpassword::kId, dpassword, DPasswordWidget);

// Read-only facts, set once: the path is the file system's own text, the key stays masked.
// (The model is spelled with its namespace: inside a QDialog "result" is QDialog::result.)
using ResultModel = lorvessan::result;

class ResultWidget : public DialogWidget {
 public:
  ResultWidget(ResultModel& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr("Watermark Embedded")));
    auto* group = new QGroupBox(Tr("Details"));
    auto* form = new QFormLayout(group);
    auto* file = ReadOnlyEdit(ResultModel::kIdcFile);
    file->setText(QFile::decodeName(QByteArray::fromStdString(m.m_file)));
    file->setMinimumWidth(DialogUnitsToPixels(180, 0).x());
    form->addRow("File inserted:", file);
    auto* size_row = new QHBoxLayout;
    auto* size = ReadOnlyEdit(ResultModel::kIdcSize);
    size->setText(QString::number(m.m_size));
    size_row->addWidget(size);
    size_row->addWidget(new QLabel(Tr("bytes")));
    form->addRow("Size:", size_row);
    auto* key = ReadOnlyEdit(ResultModel::kIdcKey);
    key->setEchoMode(QLineEdit::Password);
    key->setText(BytesToQString(m.m_key));
    form->addRow("Your key is", key);
    layout->addWidget(group);
    // No buttons: the close box or Escape ends it.
  }
};
LORVESSAN_REGISTER_DIALOG(result::kId, result, ResultWidget);

class SpatialTextWidget : public DialogWidget {
 public:
  SpatialTextWidget(spatialtext& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    head->addWidget(icon);
    head->addWidget(new QLabel(Tr("A watermark has been detected")), 1);
    layout->addLayout(head);
    if (!m.LooksLikeText()) {
      auto* note = new QLabel(Tr(spatialtext::kNotTextNote));
      note->setObjectName("notText");
      note->setWordWrap(true);
      layout->addWidget(note);
    }

    auto* message_group = new QGroupBox(Tr("Watermark message"));
    auto* message = Named(new QPlainTextEdit, spatialtext::kIdcMessage);
    message->setReadOnly(true);
    message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    message->setMinimumHeight(DialogUnitsToPixels(0, 80).y());
    (new QVBoxLayout(message_group))->addWidget(message);
    layout->addWidget(message_group);

    auto* save_group = new QGroupBox(Tr("Save"));
    auto* save_text = new QLabel(
        "This watermark will be saved in a DAT file (.dat). You can open it depending on the "
        "type of file you're expecting. For example if it is an image open it like any image, "
        "if it is a text file use your notepad etc..");
    save_text->setWordWrap(true);
    (new QVBoxLayout(save_group))->addWidget(save_text);
    layout->addWidget(save_group);

    QPushButton* save = CloseButton(Tr("Save"), spatialtext::kIdSave);
    save->setObjectName(QString::number(spatialtext::kIdSave));
    save->setDefault(true);
    layout->addWidget(save, 0, Qt::AlignCenter);
    setMinimumWidth(DialogUnitsToPixels(240, 0).x());
    Bind(message, m.m_message);
  }
};
LORVESSAN_REGISTER_DIALOG(spatialtext::kId, spatialtext, SpatialTextWidget);

}  // namespace

}  // namespace lorvessan
