#include "app/qt_host.h"

#include <algorithm>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <utility>

#include "app/dialog_registry.h"
#include "ui/debug.h"
#include "ui/settings.h"

namespace lorvessan {

namespace {

QtHost* g_instance = nullptr;

// The "Progress.." dialog (155): a bar that long operations step on the user-interface thread.
class QtProgress : public Progress {
 public:
  explicit QtProgress(QWidget* owner) : dialog_(owner) {
    dialog_.setWindowTitle(Tr("Progress.."));
    dialog_.setObjectName("progress");
    auto* layout = new QVBoxLayout(&dialog_);
    bar_ = new QProgressBar;
    bar_->setObjectName("1037");
    bar_->setTextVisible(false);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    dialog_.resize(DialogUnitsToSize(186, 28));
    dialog_.move(DialogUnitsToPixels(500, 175));
    dialog_.show();
    Repaint();
    clock_.start();
  }
  void SetRange(int lower, int upper) override {
    bar_->setRange(lower, upper);
    bar_->setValue(std::clamp(position_, lower, upper));
  }
  void SetStep(int step) override { step_ = step; }
  void SetPos(int pos) override {
    position_ = std::clamp(pos, bar_->minimum(), bar_->maximum());
    bar_->setValue(position_);
  }
  void EnableCancel() override {
    auto* cancel = new QPushButton(Tr("Cancel"));
    cancel->setObjectName("cancel");
    dialog_.layout()->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, &dialog_, [this, cancel] {
      cancelled_ = true;
      cancel->setEnabled(false);
    });
    // While the work runs elsewhere the person may press Cancel, and nothing else.
    dialog_.hide();
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.adjustSize();
    dialog_.show();
  }
  bool Cancelled() override { return cancelled_; }
  void Wait(int ms) override {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  void StepIt() override {
    position_ += step_;
    // The bar starts over from its lower bound when a step passes the upper one.
    if (position_ > bar_->maximum()) position_ = bar_->minimum();
    bar_->setValue(position_);
    // Repaint now and then: the work runs on this thread, so only paint events are processed
    // (never the person's input), at most every 30 ms so stepping stays cheap.
    if (clock_.elapsed() >= 30) {
      Repaint();
      clock_.restart();
    }
  }

 private:
  void Repaint() {
    dialog_.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  QDialog dialog_;
  QProgressBar* bar_ = nullptr;
  int step_ = 10;
  bool cancelled_ = false;
  int position_ = 0;
  QElapsedTimer clock_;
};

// A message is Windows-1252 bytes, except where it quotes a file name, which is UTF-8 as the
// file system spells it. Text that decodes as UTF-8 is shown as such: Windows-1252 letters
// above 127 almost never form valid UTF-8 sequences.
QString MessageText(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArray::fromStdString(bytes));
  if (!utf8.hasError() && !text.contains(QChar(0))) return text;
  return BytesToQString(bytes);
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case MessageIcon::kError:
      return QMessageBox::Critical;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

constexpr const char* kFolderGroup = "Settings";
constexpr const char* kFolderKey = "LastFolder";

// The chosen folder becomes the current one (Save relies on it) and is remembered, so that the
// first file dialog after a restart opens there again.
void MakeCurrentFolder(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  QDir::setCurrent(folder);
  std::string error;
  WriteSettings(kFolderGroup, {{kFolderKey, folder.toStdString()}}, error);
}

}  // namespace

void WideEnoughForTitle(QWidget& window) {
  // Window managers cut a title that is wider than its window: the window is made wide enough
  // for the title, its icon and its buttons (at most as wide as the screen).
  const QFont title_font = QApplication::font("QMdiSubWindowTitleBar");
  const int needed = QFontMetrics(title_font).horizontalAdvance(window.windowTitle()) + 140;
  int room = needed;
  if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen())
    room = screen->availableGeometry().width();
  window.setMinimumWidth(std::max(window.minimumWidth(), std::min(needed, room)));
}

QString QtHost::NextDialogFolder() {
  if (std::exchange(first_dialog_, false)) {
    if (std::optional<std::string> last = ReadSetting(kFolderGroup, kFolderKey)) {
      const QString folder = QString::fromStdString(*last);
      if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
  }
  return QDir::currentPath();
}

namespace {}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& label = parts[i];
    if (label.isEmpty()) break;  // the "||" that ends the filter
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    QString joined = patterns.join(' ');
    // Qt reads the patterns from the last parenthesised group, so the label keeps its own
    // wording and the real patterns follow, unless the label already ends with exactly them.
    QString tail = "(" + joined + ")";
    QString label_tail = label.mid(label.lastIndexOf('(')).replace(';', ' ');
    out << (label.endsWith(')') && label_tail == tail ? QString(label).replace(';', ' ')
                                                      : label + " " + tail);
  }
  return out;
}

QtHost::QtHost() { g_instance = this; }

QtHost::~QtHost() {
  for (auto& [model, widget] : modeless_) delete widget.data();
  if (g_instance == this) g_instance = nullptr;
}

QtHost& QtHost::Instance() { return *g_instance; }

QWidget* QtHost::Owner() const {
  if (QWidget* active = QApplication::activeModalWidget()) return active;
  return owner_.data();
}

int QtHost::MessageBox(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons buttons) {
  if (message_answer_) return message_answer_({text, caption, icon});
  QMessageBox box(ToQtIcon(icon), caption.empty() ? QString("Lorvessan") : BytesToQString(caption),
                  MessageText(text), QMessageBox::NoButton, Owner());
  switch (buttons) {
    case MessageButtons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageButtons::kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MessageButtons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case MessageButtons::kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return kIdCancel;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    case QMessageBox::Ok:
      return kIdOk;
    default:
      return buttons == MessageButtons::kYesNo ? kIdNo : kIdCancel;
  }
}

std::vector<std::string> QtHost::ChooseOpenFiles(const FileDialogOptions& options) {
  std::vector<std::string> files;
  if (open_chooser_) {
    files = open_chooser_(options);
  } else {
    QFileDialog dialog(Owner());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(options.filter));
    dialog.setDirectory(NextDialogFolder());
    if (!options.initial_name.empty()) dialog.selectFile(BytesToQString(options.initial_name));
    if (!options.default_ext.empty())
      dialog.setDefaultSuffix(QString::fromStdString(options.default_ext));
    if (dialog.exec() != QDialog::Accepted) return {};
    for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
  }
  if (!files.empty()) MakeCurrentFolder(QString::fromStdString(files.front()));
  return files;
}

std::optional<std::string> QtHost::ChooseSaveFile(const FileDialogOptions& options) {
  std::optional<std::string> file;
  if (save_chooser_) {
    file = save_chooser_(options);
  } else {
    QFileDialog dialog(Owner());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(QtNameFilters(options.filter));
    dialog.setDirectory(NextDialogFolder());
    // The question concerns the name as typed; the command appends its extension afterwards.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwrite_prompt);
    if (!options.initial_name.empty()) dialog.selectFile(BytesToQString(options.initial_name));
    if (!options.default_ext.empty())
      dialog.setDefaultSuffix(QString::fromStdString(options.default_ext));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    file = dialog.selectedFiles().front().toStdString();
  }
  if (file) MakeCurrentFolder(QString::fromStdString(*file));
  return file;
}

std::optional<RGBQuad> QtHost::ChooseColor(RGBQuad initial) {
  QColor color =
      QColorDialog::getColor(QColor(initial.rgbRed, initial.rgbGreen, initial.rgbBlue), Owner());
  if (!color.isValid()) return std::nullopt;
  return MakeRgb(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

std::unique_ptr<Progress> QtHost::CreateProgress() {
  return std::make_unique<QtProgress>(owner_.data());
}

int QtHost::RunModal(Dialog& dialog) {
  DialogFactory factory = FindDialogFactory(dialog.Id());
  DialogWidget* widget = factory ? factory(dialog, Owner()) : nullptr;
  if (!widget) {
    DebugOutput("RunModal: no window for dialog " + std::to_string(dialog.Id()) + "\n");
    return kIdCancel;
  }
  std::unique_ptr<DialogWidget> owned(widget);
  WideEnoughForTitle(*widget);
  widget->ToControls();
  widget->LinkLabels();
  widget->FocusFirstField();
  int result = 0;
  if (modal_driver_) {
    widget->show();
    result = modal_driver_(*widget);
  } else {
    result = widget->exec();
  }
  // A showing closed by its close box or Escape is Cancel.
  return result == QDialog::Rejected ? kIdCancel : result;
}

void QtHost::ShowModeless(Dialog& dialog) {
  CloseModeless(dialog);
  DialogFactory factory = FindDialogFactory(dialog.Id());
  DialogWidget* widget = factory ? factory(dialog, owner_.data()) : nullptr;
  if (!widget) {
    DebugOutput("ShowModeless: no window for dialog " + std::to_string(dialog.Id()) + "\n");
    return;
  }
  modeless_[&dialog] = widget;
  WideEnoughForTitle(*widget);
  widget->ToControls();
  widget->LinkLabels();
  // A tool window the person opened takes typing at once; the panels never take the keyboard.
  if (!widget->testAttribute(Qt::WA_ShowWithoutActivating)) widget->FocusFirstField();
  dialog.SetChangedHook([widget] { widget->ToControls(); });
  // The close box only hides the window; its owner decides whether the model goes.
  QObject::connect(widget, &QDialog::finished, widget, [this, &dialog, widget] {
    widget->setProperty("dismissedByPerson", true);
    if (modeless_closed_) modeless_closed_(dialog);
  });
  widget->show();
}

void QtHost::CloseModeless(Dialog& dialog) {
  auto it = modeless_.find(&dialog);
  if (it == modeless_.end()) return;
  dialog.SetChangedHook({});
  if (DialogWidget* widget = it->second.data()) {
    QObject::disconnect(widget, &QDialog::finished, nullptr, nullptr);
    widget->Detach();
    widget->hide();
    widget->deleteLater();
  }
  modeless_.erase(it);
}

void QtHost::ShowStatus(const std::string& text) {
  if (status_) status_(MessageText(text));
}

DialogWidget* QtHost::ModelessWidget(const Dialog& dialog) const {
  auto it = modeless_.find(&dialog);
  return it == modeless_.end() ? nullptr : it->second.data();
}

}  // namespace lorvessan
