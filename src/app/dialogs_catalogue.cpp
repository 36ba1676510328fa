// The "Catalogue" window: a search field, the records (thumbnail, identifier, owner, date and
// paths) and Open, which opens the selected record's source picture as an image window.

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/dialog_controls.h"
#include "app/dialog_registry.h"
#include "catalogue/catalogue_commands.h"
#include "catalogue/fingerprint.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

namespace {

// Stored paths are raw file-system bytes, so they go through Qt's file name decoding, unlike the
// owner, which is read as UTF-8.
QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Gives an empty icon unless the record holds exactly one byte per pixel: 40 x 30 needs 1200
// bytes. The separate empty test catches a 0 x 0 record, whose sizes agree at zero.
QIcon Thumbnail(const CatalogueRecord& r) {
  if (r.thumbnail.size() != size_t(r.thumbnail_width) * r.thumbnail_height || r.thumbnail.empty())
    return {};
  // Rows are packed, so the stride is passed explicitly; by default QImage expects rows padded to
  // four bytes and would read a 50-pixel row as 52. The image only borrows the record's buffer,
  // hence the copy below.
  QImage grey(r.thumbnail.data(), int(r.thumbnail_width), int(r.thumbnail_height),
              int(r.thumbnail_width), QImage::Format_Grayscale8);
  return QIcon(QPixmap::fromImage(grey.copy()));
}

class CatalogueWidget : public DialogWidget {
 public:
  CatalogueWidget(cataloguewnd& m, QWidget* parent) : DialogWidget(m, parent), m_(m) {
    auto* layout = new QVBoxLayout(this);
    auto* search_row = new QHBoxLayout;
    search_ = Named(new QLineEdit, cataloguewnd::kIdcSearch);
    search_->setPlaceholderText(Tr("Identifier, owner, rights, note or path"));
    auto* label = new QLabel(Tr("&Search:"));
    search_row->addWidget(label);
    search_row->addWidget(search_);
    layout->addLayout(search_row);
    Bind(search_, m.m_search);
    // textEdited fires for typing but not for setText, so writing the field back after the handler
    // does not start another search.
    connect(search_, &QLineEdit::textEdited, this,
            [this] { RunHandler([this] { m_.OnSearch(host()); }); });

    list_ = Named(new QTreeWidget, cataloguewnd::kIdcList);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(
        {Tr("Picture"), Tr("Identifier"), Tr("Owner"), Tr("Date"), Tr("Source"), Tr("Output")});
    list_->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    list_->setMinimumSize(720, 320);
    layout->addWidget(list_);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Open(); });

    message_ = Named(new QLabel, cataloguewnd::kIdcMessage);
    layout->addWidget(message_);
    auto* open = Named(new QPushButton(Tr("&Open")), cataloguewnd::kIdcOpen);
    connect(open, &QPushButton::clicked, this, [this] { Open(); });
    auto* close = CloseButton(Tr("Close"), kIdCancel);
    close->setObjectName("2");
    layout->addLayout(ButtonRow({open, close}));
    setWindowTitle(Tr("Catalogue"));

    // Set only once the list and the message label exist, since Refresh uses both; the direct call
    // fills in the rows the model already has.
    m_.SetChangedHook([this] { Refresh(); });
    Refresh();
  }
  // The hook captures this, so it must go before the window does.
  ~CatalogueWidget() override { m_.SetChangedHook({}); }

 private:
  void Open() {
    // Rows stand in the order of m_rows, so the list index is the record index, or -1 with nothing
    // current. Sorting the list would break this.
    m_.m_selected = list_->indexOfTopLevelItem(list_->currentItem());
    RunHandler([this] { m_.OnOpen(host()); });
  }

  void Refresh() {
    // Rebuilds everything, which also drops the current row.
    list_->clear();
    for (const CatalogueRecord& r : m_.m_rows) {
      auto* item = new QTreeWidgetItem(QStringList{
          QString(), QString::fromStdString(FormatRobustId(r.id)), QString::fromUtf8(r.owner),
          QString::fromStdString(r.created), PathText(r.source), PathText(r.output)});
      item->setIcon(0, Thumbnail(r));
      list_->addTopLevelItem(item);
    }
    // Column 0 holds just the icon and keeps its width.
    for (int c = 1; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
    message_->setText(QString::fromStdString(m_.m_message));
  }

  cataloguewnd& m_;
  QLineEdit* search_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* message_ = nullptr;
};
LORVESSAN_REGISTER_DIALOG(cataloguewnd::kId, cataloguewnd, CatalogueWidget);

}  // namespace

}  // namespace lorvessan
