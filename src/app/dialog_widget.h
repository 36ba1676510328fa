#pragma once
// Base of every Qt window that shows a core dialog model. A subclass builds its controls and
// pairs each one with a model field through Bind...; ToControls and FromControls are the field
// exchange, and HandlerButton / CloseButton run a model handler between the two, so the model's
// handler always sees the controls as the person left them and the person sees the handler's
// result at once.
//
// Text fields hold bytes (Windows-1252, one byte per character); a control that the person did
// not touch hands its field back unchanged, so every byte of a field survives a showing.

#include <QCoreApplication>
#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/host.h"

class QAbstractButton;
class QAbstractSlider;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lorvessan {

/// Windows-1252 bytes to text and back; the five bytes the code page leaves undefined map to
/// the C1 controls of the same value and a zero byte to the symbol for null, so the round
/// trip keeps every byte.
QString BytesToQString(const std::string& bytes);
std::string QStringToBytes(const QString& text);
/// The characters of text that have no Windows-1252 byte (each once), empty when all have one.
QString CharactersOutsideWindows1252(const QString& text);

/// A text the person reads, through Qt's translation function (one context for the program).
inline QString Tr(const char* text) { return QCoreApplication::translate("Lorvessan", text); }

/// Dialog units of the original templates to pixels (the 8-point system font's metrics):
/// a position, and a size for resize().
QPoint DialogUnitsToPixels(int x, int y);
QSize DialogUnitsToSize(int width, int height);

class DialogWidget : public QDialog {
  Q_OBJECT

 public:
  DialogWidget(Dialog& model, QWidget* parent);
  ~DialogWidget() override;

  Dialog& model() { return model_; }
  /// The desktop's Host, for handlers that need a person.
  static Host& host();

  /// Copies every bound field into its control.
  void ToControls();
  /// Copies every control back into its field; false (after telling the person) when a number
  /// field holds no valid number for its type.
  bool FromControls();
  /// The model is about to go away: no control touches it again.
  void Detach();
  bool Detached() const { return detached_; }

  /// Gives the keyboard to the first field the person can type into (in tab order), so that
  /// typing goes there as soon as the dialog shows. False when the dialog has none.
  bool FocusFirstField();

  /// Pairs every label with the field that follows it in its layout: the label becomes the
  /// field's buddy (its mnemonic moves the keyboard there) and its text the field's accessible
  /// name, so a screen reader names the field. Fields named already keep their names.
  void LinkLabels();

  /// Runs a model handler with the field exchange around it.
  void RunHandler(const std::function<void()>& handler);

 protected:
  void Bind(QLineEdit* edit, std::string& field);
  /// How a multi-line edit hands line breaks back. kAsTyped: as the control holds them (one
  /// line feed). kFileOwn: a text whose breaks are carriage return + line feed pairs shows each
  /// pair as one break and gets pairs back when edited (the text reader's files). kPairs: every
  /// break is handed back as a carriage return + line feed pair, the line end of DCT messages
  /// typed on Windows, and a pair shows as one break (the DCT message, so that a message typed
  /// here is the same bytes as one typed there and reads back as it was typed).
  enum class LineBreaks { kAsTyped, kFileOwn, kPairs };
  void Bind(QPlainTextEdit* edit, std::string& field, LineBreaks breaks = LineBreaks::kAsTyped);
  /// A read-only field holding a file name: shown as the file system spells it (UTF-8), not
  /// as Windows-1252 bytes, and never handed back.
  void BindFileName(QLineEdit* edit, const std::string& field);
  void Bind(QAbstractButton* check, bool& field);
  void Bind(QAbstractSlider* slider, int& field);
  /// A numeric edit bound to an integer field of any width; the type's range is the validation.
  template <class Int>
  void BindNumber(QLineEdit* edit, Int& field) {
    BindInteger(
        edit, [&field] { return static_cast<long long>(field); },
        [&field](long long v) { field = static_cast<Int>(v); },
        static_cast<long long>(std::numeric_limits<Int>::min()),
        static_cast<long long>(std::numeric_limits<Int>::max()));
  }
  /// A radio button that is checked while field == value and sets it when chosen.
  template <class Int>
  void BindRadio(QAbstractButton* radio, Int& field, Int value) {
    BindChoice(
        radio, [&field, value] { return field == value; }, [&field, value] { field = value; });
  }

  /// A push button that runs handler with the field exchange around it.
  QPushButton* HandlerButton(const QString& text, std::function<void()> handler);
  /// A push button that ends a modal showing with result after copying the controls out.
  /// When accept is given it runs first (with the exchange) and a false result keeps the
  /// dialog open, as a model's OnOK that refuses the input does.
  QPushButton* CloseButton(const QString& text, int result, std::function<bool()> accept = {});

 private:
  /// False (after saying so) when the text holds characters without a Windows-1252 byte.
  bool AcceptsAsBytes(QWidget* edit, const QString& text);
  struct Binding {
    std::function<void()> to_control;
    std::function<bool()> from_control;
  };
  void BindInteger(QLineEdit* edit, std::function<long long()> get,
                   std::function<void(long long)> set, long long min, long long max);
  void BindChoice(QAbstractButton* radio, std::function<bool()> is_set, std::function<void()> set);

  Dialog& model_;
  std::vector<Binding> bindings_;
  bool detached_ = false;
};

}  // namespace lorvessan
