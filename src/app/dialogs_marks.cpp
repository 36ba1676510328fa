// The windows of the statistical and frequency marks: "Enter Seed", "Statistical Watermark",
// the DCT message dialog with its "Scramble" button, and "Threshold". Each control is named by
// its control number (findChild<QLineEdit*>("1057")).
//
// The DCT message field holds bytes. A zero byte shows as the symbol for null and the other
// control bytes as they are (a line feed breaks the line); a field the person did not touch
// hands every byte back, so a scrambled text survives OK and a second "Scramble" unchanged.

#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <limits>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "watermark/dctdialog.h"
#include "watermark/seed.h"
#include "watermark/statistical.h"
#include "watermark/thresh.h"

namespace lorvessan {

namespace {

class SeedWidget : public DialogWidget {
 public:
  SeedWidget(seed& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr("Random number generator seed")), 0, Qt::AlignCenter);
    auto* edit = DigitsEdit(seed::kSeedControl, this);
    layout->addWidget(edit);
    QPushButton* ok = WithId(CloseButton(Tr("OK"), kIdOk), kIdOk);
    ok->setDefault(true);
    layout->addLayout(ButtonRow({ok, WithId(CloseButton(Tr("Cancel"), kIdCancel), kIdCancel)}));
    BindNumber(edit, m.m_seed);
  }
};
LORVESSAN_REGISTER_DIALOG(seed::kId, seed, SeedWidget);

class StatisticalWidget : public DialogWidget {
 public:
  StatisticalWidget(statistical& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    auto side = [](QLineEdit* file, const char* label, QLineEdit* sum) {
      auto* group = new QGroupBox;
      auto* column = new QVBoxLayout(group);
      column->addWidget(file);
      column->addWidget(new QLabel(label), 0, Qt::AlignCenter);
      column->addWidget(sum);
      return group;
    };
    // File names come from the file system: shown in its encoding, never edited.
    auto* current_file = ReadOnlyEdit(statistical::kCurrentFileControl, true);
    current_file->setText(QFile::decodeName(QByteArray::fromStdString(m.m_current_file)));
    auto* original_file = ReadOnlyEdit(statistical::kOriginalFileControl, true);
    original_file->setText(QFile::decodeName(QByteArray::fromStdString(m.m_original_file)));
    auto* current_sum = ReadOnlyEdit(statistical::kCurrentSumControl, true);
    auto* original_sum = ReadOnlyEdit(statistical::kOriginalSumControl, true);
    groups->addWidget(side(current_file, "Current Sum", current_sum));
    groups->addWidget(side(original_file, "Original Sum", original_sum));
    layout->addLayout(groups);
    auto* verdict = ReadOnlyEdit(statistical::kVerdictControl, true);
    verdict->setMinimumWidth(DialogUnitsToPixels(220, 0).x());
    layout->addWidget(verdict);
    QPushButton* close = WithId(CloseButton(Tr("Close"), kIdCancel), kIdCancel);
    close->setDefault(true);
    layout->addLayout(ButtonRow({close}));
    BindNumber(current_sum, m.m_current_sum);
    BindNumber(original_sum, m.m_original_sum);
    Bind(verdict, m.m_verdict);
  }
};
LORVESSAN_REGISTER_DIALOG(statistical::kId, statistical, StatisticalWidget);

class DctDialogWidget : public DialogWidget {
 public:
  DctDialogWidget(dctdialog& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr("Watermark Message:")));
    // A plain-text editor takes Enter as a line break, not as the default button.
    auto* message = Named(new QPlainTextEdit, dctdialog::kMessageControl);
    QPoint size = DialogUnitsToPixels(240, 70);
    message->setMinimumSize(size.x(), size.y());
    layout->addWidget(message);
    auto* key_row = new QHBoxLayout;
    key_row->addWidget(new QLabel(Tr("Key:")));
    auto* key = Named(new QLineEdit, dctdialog::kKeyControl);
    key->setEchoMode(QLineEdit::Password);
    key->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
    key_row->addWidget(key, 1);
    QPushButton* scramble =
        WithId(HandlerButton(Tr("Scramble"), [&m] { m.OnScramble(DialogWidget::host()); }),
               dctdialog::kScrambleControl);
    key_row->addWidget(scramble);
    auto* status = Named(new QLineEdit, dctdialog::kStatusControl);
    status->setReadOnly(true);
    key_row->addWidget(status);
    layout->addLayout(key_row);
    layout->addLayout(ButtonRow({WithId(CloseButton(Tr("OK"), kIdOk), kIdOk),
                                 WithId(CloseButton(Tr("Cancel"), kIdCancel), kIdCancel)}));
    Bind(message, m.m_message, LineBreaks::kPairs);
    Bind(key, m.m_key);
    Bind(status, m.m_status);
  }
};
LORVESSAN_REGISTER_DIALOG(dctdialog::kId, dctdialog, DctDialogWidget);

class ThreshWidget : public DialogWidget {
 public:
  ThreshWidget(thresh& m, QWidget* parent) : DialogWidget(m, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Tr("Set a minimum dct coefficient value:")));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Tr("+-")));
    auto* edit = DigitsEdit(thresh::kThresholdControl, this);
    row->addWidget(edit, 1);
    QPushButton* ok = WithId(CloseButton(Tr("OK"), kIdOk), kIdOk);
    ok->setDefault(true);
    row->addWidget(ok);
    layout->addLayout(row);
    auto* info = new QGroupBox(Tr("Info"));
    auto* text = new QLabel(
        "Setting a big value will have better results and less distortion. Setting a small "
        "value will have bigger distortion but more storage capacity as well.");
    text->setWordWrap(true);
    (new QVBoxLayout(info))->addWidget(text);
    layout->addWidget(info);
    setMinimumWidth(DialogUnitsToPixels(200, 0).x());
    BindNumber(edit, m.m_threshold);
  }
};
LORVESSAN_REGISTER_DIALOG(thresh::kId, thresh, ThreshWidget);

}  // namespace

}  // namespace lorvessan
