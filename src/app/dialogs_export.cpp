// The "JPEG Quality" window of the JPEG and JPEG-2000 exports (and the "JPEG" attack button).

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/dialog_registry.h"
#include "imageops/jpegquality.h"

namespace lorvessan {

namespace {

// No field is bound here: the constructor copies the quality and note in, and the quality returns
// to the model only through SetQualityText when OK is pressed.
class JpegQualityWidget : public DialogWidget {
 public:
  JpegQualityWidget(jpegquality& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(jpegquality::kQualityLabel);
    auto* inside = new QVBoxLayout(group);
    auto* quality = new QLineEdit(QString::number(m.m_quality));
    quality->setObjectName(QString::number(jpegquality::kQualityControl));
    quality->setAlignment(Qt::AlignCenter);
    // Limits typing to at most three digits, not to a range: an empty field and 999 both pass, and
    // the decision is left to SetQualityText.
    quality->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), quality));
    inside->addWidget(quality);
    inside->addWidget(new QLabel(jpegquality::kMaximumLabel));
    inside->addWidget(new QLabel(jpegquality::kMinimumLabel));
    auto* note = new QLineEdit(QString::fromStdString(m.m_note));
    note->setObjectName(QString::number(jpegquality::kNoteControl));
    note->setReadOnly(true);
    inside->addWidget(note);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The check runs before the dialog ends. When the model refuses the text, the person gets the
    // message and false keeps the window open with the typed text still there to correct.
    auto* ok = CloseButton(Tr("OK"), kIdOk, [&m, quality] {
      if (m.SetQualityText(QStringToBytes(quality->text()))) return true;
      host().MessageBox("Please enter an integer between 0 and 255.", "JPEG Quality",
                        MessageIcon::kExclamation);
      return false;
    });
    ok->setObjectName(QString::number(kIdOk));
    ok->setDefault(true);
    // Without an accept function or a bound field, Cancel closes the window and the typed text
    // never reaches the model.
    auto* cancel = CloseButton(Tr("Cancel"), kIdCancel);
    cancel->setObjectName(QString::number(kIdCancel));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
  }
};
LORVESSAN_REGISTER_DIALOG(jpegquality::kId, jpegquality, JpegQualityWidget);

}  // namespace

}  // namespace lorvessan
