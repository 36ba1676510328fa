#include "app/dialog_widget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/qt_host.h"
#include "base/windows1252.h"

namespace lorvessan {

namespace {

// Zero bytes are shown as the symbol for null: text controls end a string at a real one.
constexpr char16_t kNullSymbol = 0x2400;

}  // namespace

QString BytesToQString(const std::string& bytes) {
  QString text;
  text.reserve(qsizetype(bytes.size()));
  for (unsigned char b : bytes) {
    // Every character of the code page lies in the 16-bit plane.
    text.append(QChar(b == 0 ? kNullSymbol : char16_t(Windows1252ToUnicode(b))));
  }
  return text;
}

std::string QStringToBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(size_t(text.size()));
  for (QChar qc : text) {
    char16_t c = qc.unicode();
    if (c == kNullSymbol) c = 0;
    int byte = UnicodeToWindows1252(c);
    if (byte < 0 && c >= 0x80 && c < 0xA0) byte = c;  // the undefined five, kept as they came
    bytes.push_back(byte < 0 ? '?' : char(byte));
  }
  return bytes;
}

QPoint DialogUnitsToPixels(int x, int y) { return QPoint(x * 3 / 2, y * 13 / 8); }

QSize DialogUnitsToSize(int width, int height) {
  QPoint p = DialogUnitsToPixels(width, height);
  return QSize(p.x(), p.y());
}

DialogWidget::DialogWidget(Dialog& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(BytesToQString(model.Caption()));
}

DialogWidget::~DialogWidget() = default;

Host& DialogWidget::host() { return QtHost::Instance(); }

void DialogWidget::ToControls() {
  if (detached_) return;
  for (Binding& b : bindings_) b.to_control();
}

bool DialogWidget::FromControls() {
  if (detached_) return false;
  for (Binding& b : bindings_)
    if (!b.from_control()) return false;
  return true;
}

void DialogWidget::Detach() {
  detached_ = true;
  bindings_.clear();
  setEnabled(false);
}

void DialogWidget::RunHandler(const std::function<void()>& handler) {
  if (!FromControls()) return;
  handler();
  ToControls();
}

void DialogWidget::Bind(QLineEdit* edit, std::string& field) {
  // The text last shown: an untouched control hands its field back byte for byte.
  auto shown = std::make_shared<QString>();
  bindings_.push_back({[edit, &field, shown] {
                         *shown = BytesToQString(field);
                         edit->setText(*shown);
                       },
                       [edit, &field, shown] {
                         if (edit->text() != *shown) field = QStringToBytes(edit->text());
                         return true;
                       }});
}

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

void DialogWidget::Bind(QPlainTextEdit* edit, std::string& field, LineBreaks breaks) {
  struct Shown {
    QString text;
    bool pairs = false;  // the field's line breaks were carriage return + line feed pairs
  };
  auto shown = std::make_shared<Shown>();
  bindings_.push_back({[edit, &field, shown, breaks] {
                         shown->pairs = breaks == LineBreaks::kPairs ||
                                        (breaks == LineBreaks::kFileOwn && field.find("\r\n") != std::string::npos);
                         edit->setPlainText(BytesToQString(shown->pairs ? ReplaceAll(field, "\r\n", "\n") : field));
                         shown->text = edit->toPlainText();
                       },
                       [edit, &field, shown] {
                         if (edit->toPlainText() == shown->text) return true;
                         std::string bytes = QStringToBytes(edit->toPlainText());
                         field = shown->pairs ? ReplaceAll(bytes, "\n", "\r\n") : bytes;
                         return true;
                       }});
}

void DialogWidget::Bind(QAbstractButton* check, bool& field) {
  bindings_.push_back({[check, &field] { check->setChecked(field); },
                       [check, &field] {
                         field = check->isChecked();
                         return true;
                       }});
}

void DialogWidget::Bind(QAbstractSlider* slider, int& field) {
  bindings_.push_back({[slider, &field] { slider->setValue(field); },
                       [slider, &field] {
                         field = slider->value();
                         return true;
                       }});
}

void DialogWidget::BindInteger(QLineEdit* edit, std::function<long long()> get,
                               std::function<void(long long)> set, long long min, long long max) {
  bindings_.push_back({[edit, get] { edit->setText(QString::number(get())); },
                       [this, edit, set, min, max] {
                         bool ok = false;
                         long long v = edit->text().trimmed().toLongLong(&ok);
                         if (!ok || v < min || v > max) {
                           QMessageBox::warning(this, windowTitle(),
                                                QString("Please enter an integer between %1 and %2.")
                                                    .arg(min)
                                                    .arg(max));
                           edit->setFocus();
                           edit->selectAll();
                           return false;
                         }
                         set(v);
                         return true;
                       }});
}

void DialogWidget::BindChoice(QAbstractButton* radio, std::function<bool()> is_set,
                              std::function<void()> set) {
  bindings_.push_back({[radio, is_set] { radio->setChecked(is_set()); },
                       [radio, set] {
                         if (radio->isChecked()) set();
                         return true;
                       }});
}

QPushButton* DialogWidget::HandlerButton(const QString& text, std::function<void()> handler) {
  auto* button = new QPushButton(text, this);
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler(handler); });
  return button;
}

QPushButton* DialogWidget::CloseButton(const QString& text, int result, std::function<bool()> accept) {
  auto* button = new QPushButton(text, this);
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, result, accept] {
    if (!FromControls()) return;
    if (accept) {
      bool ok = accept();
      ToControls();
      if (!ok) return;
    }
    done(result);
  });
  return button;
}

}  // namespace lorvessan
