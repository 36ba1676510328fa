// The "Batch Watermarking" window: the five type radios, Start, the message and the result list.
// Rows appear as files finish, and the window keeps painting while a run waits for its workers,
// so a run over hundreds of files shows its progress instead of looking frozen.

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

void KeepPainted() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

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

    auto* close = CloseButton(Tr("Close"), kIdCancel);
    close->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    m_.m_while_waiting = KeepPainted;
    m_.SetChangedHook([this] { Refresh(); });
    Refresh();
  }
  ~MassWidget() override {
    m_.SetChangedHook({});
    m_.m_while_waiting = {};
  }

 private:
  void Radio(QVBoxLayout* box, int control, const char* label, std::function<void()> handler) {
    auto* radio = Named(new QRadioButton(label), control);
    connect(radio, &QRadioButton::clicked, this, [handler = std::move(handler)] { handler(); });
    box->addWidget(radio);
  }

  void Start() {
    // A run inserts its rows from the top of the list, in processing order.
    insert_at_ = 0;
    setEnabled(false);
    m_.OnStart(host());
    setEnabled(true);
    Refresh();
  }

  void Refresh() {
    message_->setPlainText(QString::fromStdString(m_.m_message));
    while (size_t(list_->topLevelItemCount()) < m_.m_rows.size()) {
      const MassRow& row = m_.m_rows[insert_at_];
      auto* item = new QTreeWidgetItem(
          QStringList{QFile::decodeName(QByteArray::fromStdString(row.path)),
                      QString::fromStdString(row.type_label), QString::fromStdString(row.status)});
      for (int c = 0; c < 3; ++c) item->setForeground(c, Qt::white);
      list_->insertTopLevelItem(int(insert_at_), item);
      ++insert_at_;
      // Every column as wide as its text, never narrower than it starts.
      for (int c = 0; c < 3; ++c) {
        list_->resizeColumnToContents(c);
        list_->setColumnWidth(c, std::max(mass::kColumns[c].width, list_->columnWidth(c)));
      }
    }
    KeepPainted();
  }

  mass& m_;
  QPlainTextEdit* message_ = nullptr;
  QTreeWidget* list_ = nullptr;
  size_t insert_at_ = 0;
};

LORVESSAN_REGISTER_DIALOG(mass::kId, mass, MassWidget);

}  // namespace

}  // namespace lorvessan
