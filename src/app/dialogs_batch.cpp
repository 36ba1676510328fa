// The "Batch Watermarking" window: the five type radios, Start, the message and the result list.
// Rows appear as files finish, and the window keeps painting while a run waits for its workers,
// so a run over hundreds of files shows its progress instead of looking frozen.

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "watermark/mass.h"

namespace lorvessan {

namespace {

// The window stays painted and its Cancel answers while a run waits for its workers; the rest
// of the window is disabled meanwhile, and the dialog is modal.
void KeepPainted() { QCoreApplication::processEvents(); }

class MassWidget : public DialogWidget {
 public:
  MassWidget(mass& m, QWidget* parent) : DialogWidget(m, parent), m_(m) {
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(Tr(
        "With batch watermarking you can put simultaneously a watermark in a number of images."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* types = new QGroupBox(Tr("Select Watermark Type"));
    auto* type_row = new QHBoxLayout(types);
    auto* visible = new QGroupBox(Tr("Visible"));
    auto* visible_box = new QVBoxLayout(visible);
    auto* invisible = new QGroupBox(Tr("Invisible"));
    auto* invisible_box = new QVBoxLayout(invisible);
    // One choice for the whole window, across both boxes.
    choices_ = new QButtonGroup(this);
    choices_->setExclusive(true);
    Radio(visible_box, 1012, "Text", [&m] { m.OnTypeText(); });
    Radio(visible_box, 1013, "Image", [&m] { m.OnTypeImage(); });
    visible_box->addWidget(new QLabel(Tr("The originals will be replaced")));
    Radio(invisible_box, 1014, "Text or image [Key 1]", [&m] { m.OnTypeKey1(); });
    Radio(invisible_box, 1015, "Text or image [Key 2]", [&m] { m.OnTypeKey2(); });
    Radio(invisible_box, 1024, "Patchwork", [&m] { m.OnTypePatchwork(); });
    Radio(invisible_box, 1025, "Sealed file", [&m] { m.OnTypeSealed(); });
    Radio(invisible_box, 1026, "Robust [Blind]", [&m] { m.OnTypeRobust(); });
    type_row->addWidget(visible);
    type_row->addWidget(invisible);
    layout->addWidget(types);

    auto* start = Named(new QPushButton(Tr("Start")), mass::kIdcStart);
    start->setMinimumHeight(36);
    connect(start, &QPushButton::clicked, this, [this] { Start(); });
    layout->addWidget(start);
    layout->addWidget(new QLabel(Tr("This process may take some time according to your hardware")));

    layout->addWidget(new QLabel(Tr("Message:")));
    message_ = Named(new QPlainTextEdit, mass::kIdcMessage);
    message_->setReadOnly(true);
    message_->setMaximumHeight(48);
    layout->addWidget(message_);

    list_ = Named(new QTreeWidget, mass::kIdcList);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(3);
    QStringList headings;
    for (int c = 0; c < 3; ++c) {
      headings << mass::kColumns[c].heading;
      list_->setColumnWidth(c, mass::kColumns[c].width);
    }
    list_->setHeaderLabels(headings);
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, QColor(0, 0, 160));
    palette.setColor(QPalette::Text, Qt::white);
    list_->setPalette(palette);
    list_->setMinimumHeight(180);
    layout->addWidget(list_);

    cancel_ = new QPushButton(Tr("Cancel"));
    cancel_->setObjectName("batch-cancel");
    cancel_->setEnabled(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { m_.OnCancelRun(); });
    close_ = CloseButton(Tr("Close"), kIdCancel);
    close_->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // The three columns at their starting widths fit without widening the window.
    int columns = 0;
    for (const mass::Column& c : mass::kColumns) columns += c.width;
    list_->setMinimumWidth(columns + 2 * list_->frameWidth() + 24);

    m_.m_while_waiting = KeepPainted;
    m_.SetChangedHook([this] { Refresh(); });
    Refresh();
  }
  ~MassWidget() override {
    m_.SetChangedHook({});
    m_.m_while_waiting = {};
  }

 protected:
  // Escape and the window's close button wait for the run; Cancel stops it.
  void reject() override {
    if (!running_) DialogWidget::reject();
  }

 private:
  void Radio(QVBoxLayout* box, int control, const char* label, std::function<void()> handler) {
    auto* radio = Named(new QRadioButton(label), control);
    connect(radio, &QRadioButton::clicked, this, [handler = std::move(handler)] { handler(); });
    box->addWidget(radio);
    choices_->addButton(radio);
  }

  void Start() {
    // A run inserts its rows from the top of the list, in processing order.
    insert_at_ = 0;
    // Everything but Cancel waits for the run, whose waits handle the window's events.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setEnabled(false);
    cancel_->setEnabled(true);
    running_ = true;
    m_.OnStart(host());
    running_ = false;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->setEnabled(true);
    cancel_->setEnabled(false);
    Refresh();
  }

  void Refresh() {
    std::string message = m_.m_message;
    if (!running_ && !m_.m_note.empty()) message += "\n" + m_.m_note;
    message_->setPlainText(QString::fromStdString(message));
    while (size_t(list_->topLevelItemCount()) < m_.m_rows.size()) {
      const MassRow& row = m_.m_rows[insert_at_];
      auto* item = new QTreeWidgetItem(
          QStringList{QFile::decodeName(QByteArray::fromStdString(row.path)),
                      QString::fromStdString(row.type_label), QString::fromStdString(row.status)});
      for (int c = 0; c < 3; ++c) item->setForeground(c, Qt::white);
      list_->insertTopLevelItem(int(insert_at_), item);
      ++insert_at_;
      // Every column as wide as its text, never narrower than it starts; a long path gives
      // way, so the status stays in view.
      for (int c = 0; c < 3; ++c) {
        list_->resizeColumnToContents(c);
        list_->setColumnWidth(c, std::max(mass::kColumns[c].width, list_->columnWidth(c)));
      }
      const int room = list_->viewport()->width() - list_->columnWidth(1) - list_->columnWidth(2);
      list_->setColumnWidth(
          0, std::max(mass::kColumns[0].width, std::min(list_->columnWidth(0), room)));
    }
    KeepPainted();
  }

  mass& m_;
  QButtonGroup* choices_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* close_ = nullptr;
  bool running_ = false;
  QPlainTextEdit* message_ = nullptr;
  QTreeWidget* list_ = nullptr;
  // Index of the next row to copy, the same in the model's rows and in the list; it goes back to
  // zero only when a run starts.
  size_t insert_at_ = 0;
};

LORVESSAN_REGISTER_DIALOG(mass::kId, mass, MassWidget);

}  // namespace

}  // namespace lorvessan
