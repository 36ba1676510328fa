/*
 * Moves values between a dialog model's fields and the Qt controls that show them, and decides
 * whether a button may close the dialog. Each bind call stores two closures, one that writes the
 * control and one that reads it; ToControls runs the first kind and FromControls the second, in
 * the order of binding. The closures refer straight into the model, so it has to live until Detach
 * or the end of the widget. Editable texts cross as Windows-1252, one byte a character.
 */
#include "app/dialog_widget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QFile>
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
  // Unsigned, because a signed char would turn bytes from 0x80 up into negative codes. Each byte
  // gives one character, so lengths agree on both sides.
  for (unsigned char b : bytes) {
    // Every character of the code page lies in the 16-bit plane.
    text.append(QChar(b == 0 ? kNullSymbol : char16_t(Windows1252ToUnicode(b))));
  }
  return text;
}

// Undoes BytesToQString, null symbol included. A character without a byte becomes a question mark,
// which is why the edit bindings call AcceptsAsBytes first.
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

// Collects what QStringToBytes would turn into question marks, each character once. Both must make
// the same exceptions for the null symbol and 0x80 to 0x9F, or text that can be stored would be
// refused.
QString CharactersOutsideWindows1252(const QString& text) {
  QString outside;
  for (QChar qc : text) {
    const char16_t c = qc.unicode();
    if (c == kNullSymbol || (c >= 0x80 && c < 0xA0) || UnicodeToWindows1252(c) >= 0) continue;
    if (!outside.contains(qc)) outside.append(qc);
  }
  return outside;
}

// Multiplies before dividing, since 3 / 2 alone is 1 in integers; the fraction is dropped. 100 by
// 50 units give 150 by 81 pixels, as 650 / 8 is 81.25.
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

// Stops at the first control that refuses; fields bound before it keep the values just written.
// The test of detached_ matters: Detach empties the list, and an empty list would otherwise count
// as success and let a handler run on the model.
bool DialogWidget::FromControls() {
  if (detached_) return false;
  for (Binding& b : bindings_)
    if (!b.from_control()) return false;
  return true;
}

// Must not be called from within a binding, as the list would be cleared while it is being walked.
// A handler may call it, since the ToControls that follows then does nothing.
void DialogWidget::Detach() {
  detached_ = true;
  bindings_.clear();
  setEnabled(false);
}

bool DialogWidget::FocusFirstField() {
  auto typeable = [](QWidget* w) {
    if (!w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) return false;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return !edit->isReadOnly();
    return qobject_cast<QAbstractSpinBox*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr;
  };
  // The focus chain is a ring, so the walk ends on coming back to the dialog. isHidden is asked
  // rather than isVisible because children of a dialog not yet shown are not visible, though none
  // was hidden.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (!isAncestorOf(w) || w->isHidden() || !typeable(w)) continue;
    w->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    return true;
  }
  return false;
}

namespace {

bool IsField(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
         qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
         qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractItemView*>(w);
}

// Tags go first, so that a colon just before a closing tag ends the text. "Pass&word :" becomes
// "Password"; the second trim takes the blank left before the colon.
QString SpokenName(QString text) {
  text.remove(QRegularExpression("<[^>]*>"));
  text.remove('&');
  text = text.trimmed();
  if (text.endsWith(':')) text.chop(1);
  return text.trimmed();
}

// Walks a layout in reading order; a label waits for the next field, which it then names.
void LinkLayout(QLayout* layout, QLabel*& pending) {
  if (!layout) return;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QLayout* inner = item->layout()) {
      LinkLayout(inner, pending);
      continue;
    }
    QWidget* w = item->widget();
    if (!w) continue;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A later label replaces the waiting one, so the nearest names the field; one that has a
      // buddy or no words clears it.
      pending = label->buddy() || SpokenName(label->text()).isEmpty() ? nullptr : label;
      continue;
    }
    if (IsField(w)) {
      if (pending) {
        pending->setBuddy(w);
        if (w->accessibleName().isEmpty()) w->setAccessibleName(SpokenName(pending->text()));
      }
      pending = nullptr;
      continue;
    }
    // A group box is a layout of its own. Its title names the field when it holds just one.
    pending = nullptr;
    if (w->layout()) {
      // Starts empty, so that a label outside the container cannot name a field inside. Labels are
      // linked before the title is tried, and a name they gave stands.
      QLabel* inner = nullptr;
      LinkLayout(w->layout(), inner);
      auto* group = qobject_cast<QGroupBox*>(w);
      std::vector<QWidget*> fields;
      for (QWidget* child : w->findChildren<QWidget*>())
        if (IsField(child)) fields.push_back(child);
      if (group && fields.size() == 1 && fields[0]->accessibleName().isEmpty())
        fields[0]->setAccessibleName(SpokenName(group->title()));
    }
  }
}

}  // namespace

void DialogWidget::LinkLabels() {
  QLabel* pending = nullptr;
  LinkLayout(layout(), pending);
}

// The handler is skipped when a control refuses its value; afterwards the controls show what it
// changed in the model.
void DialogWidget::RunHandler(const std::function<void()>& handler) {
  if (!FromControls()) return;
  handler();
  ToControls();
}

bool DialogWidget::AcceptsAsBytes(QWidget* edit, const QString& text) {
  // Texts, keys and messages are one byte a character: a character without a byte would be
  // stored as "?" without a word, so the person is told and the field stays as typed.
  const QString outside = CharactersOutsideWindows1252(text);
  if (outside.isEmpty()) return true;
  host().MessageBox(("These characters cannot be used here: " + outside +
                     "\nTexts, keys and messages take the characters of Windows-1252 (Western "
                     "European) only.")
                        .toStdString(),
                    windowTitle().toStdString(), MessageIcon::kExclamation);
  edit->setFocus();
  return false;
}

void DialogWidget::Bind(QLineEdit* edit, std::string& field) {
  // The text last shown: an untouched control hands its field back byte for byte.
  auto shown = std::make_shared<QString>();
  bindings_.push_back({[edit, &field, shown] {
                         *shown = BytesToQString(field);
                         edit->setText(*shown);
                       },
                       [this, edit, &field, shown] {
                         if (edit->text() == *shown) return true;
                         if (!AcceptsAsBytes(edit, edit->text())) return false;
                         field = QStringToBytes(edit->text());
                         return true;
                       }});
}

// Display only: the reading half changes nothing. The bytes go through decodeName because file
// names follow the system's encoding, not Windows-1252.
void DialogWidget::BindFileName(QLineEdit* edit, const std::string& field) {
  bindings_.push_back(
      {[edit, &field] { edit->setText(QFile::decodeName(QByteArray::fromStdString(field))); },
       [] { return true; }});
}

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text; otherwise the line feed inside a new pair would be
  // found again without end. For the same reason from must not be empty.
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
  bindings_.push_back(
      {[edit, &field, shown, breaks] {
         // The control works with single line feeds, so the form is remembered for the way back.
         // Under kFileOwn one pair is enough: after an edit every break is written as a pair.
         shown->pairs = breaks == LineBreaks::kPairs ||
                        (breaks == LineBreaks::kFileOwn && field.find("\r\n") != std::string::npos);
         edit->setPlainText(BytesToQString(shown->pairs ? ReplaceAll(field, "\r\n", "\n") : field));
         // Read back because the control may normalise breaks such as a lone carriage return;
         // comparing with the text handed in would take an untouched field for an edited one.
         shown->text = edit->toPlainText();
       },
       [this, edit, &field, shown] {
         if (edit->toPlainText() == shown->text) return true;
         if (!AcceptsAsBytes(edit, edit->toPlainText())) return false;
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
  // setValue limits the value to the slider's range, so the range has to be set before ToControls
  // runs, or the field may come back changed.
  bindings_.push_back({[slider, &field] { slider->setValue(field); },
                       [slider, &field] {
                         field = slider->value();
                         return true;
                       }});
}

void DialogWidget::BindInteger(QLineEdit* edit, std::function<long long()> get,
                               std::function<void(long long)> set, long long min, long long max) {
  bindings_.push_back(
      {[edit, get] { edit->setText(QString::number(get())); },
       [this, edit, set, min, max] {
         bool ok = false;
         // ok is false for empty text, letters and numbers too large for long long. With limits 1
         // and 100, " 50 " is stored as 50 and 101 is refused.
         long long v = edit->text().trimmed().toLongLong(&ok);
         if (!ok || v < min || v > max) {
           QMessageBox::warning(
               this, windowTitle(),
               QString("Please enter an integer between %1 and %2.").arg(min).arg(max));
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
                         // Only the checked button writes, so unchecked ones bound later cannot
                         // undo the choice.
                         if (radio->isChecked()) set();
                         return true;
                       }});
}

QPushButton* DialogWidget::HandlerButton(const QString& text, std::function<void()> handler) {
  auto* button = new QPushButton(text, this);
  // Buttons in a QDialog are auto-default, and Enter in a field could otherwise press this one.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler(handler); });
  return button;
}

QPushButton* DialogWidget::CloseButton(const QString& text, int result,
                                       std::function<bool()> accept) {
  auto* button = new QPushButton(text, this);
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, result, accept] {
    if (!FromControls()) return;
    if (accept) {
      bool ok = accept();
      // Comes before the test of ok, so that fields changed by accept are shown even when the
      // dialog stays open.
      ToControls();
      if (!ok) return;
    }
    done(result);
  });
  return button;
}

}  // namespace lorvessan
