#include "view/image_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include "ui/command_ids.h"
#include "view/image_render.h"

namespace lorvessan {

namespace {

struct ShortcutEntry {
  const char* text;  // nullptr: separator
  int command;       // 0: a caption that cannot be chosen
};

constexpr ShortcutEntry kShortcutMenu[] = {
    {"Undo", kCmdEditUndo},      {nullptr, 0},
    {"Save as..", 0},            {"Bitmap", kCmdFileSaveAsBmp},
    {"GIF", kCmdSaveAsGif},      {"TIFF", kCmdSaveAsTiff},
    {"JPEG", kCmdSaveAsJpeg},    {"PNG", kCmdSaveAsPng},
    {"JPEG-2000", kCmdSaveAsJpeg2000}, {nullptr, 0},
    {"RGB View", kCmdRgbView},   {nullptr, 0},
    {"Image Information", kCmdImageInformation},
};

}  // namespace

QPrinter& SharedPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

ImageView::ImageView(COstrelDoc& doc, QWidget* parent)
    : QAbstractScrollArea(parent), view_(doc), pixel_info_(std::make_unique<pixelcolor>()) {
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
  view_.SetRepaintHook([this] { OnDocumentChanged(); });
  // The initial update: extent from the document as it is now (empty for a new document).
  UpdateExtent();
}

ImageView::~ImageView() {
  view_.SetRepaintHook({});
  document().host().CloseModeless(*pixel_info_);
}

QPoint ImageView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

bool ImageView::IsViewCommand(int command) {
  return command == kCmdFilePrint || command == kCmdFilePrintDirect || command == kCmdFilePrintPreview;
}

void ImageView::OnCommand(int command) {
  switch (command) {
    case kCmdFilePrint: OnFilePrint(true); break;
    case kCmdFilePrintDirect: OnFilePrint(false); break;
    case kCmdFilePrintPreview: OnFilePrintPreview(); break;
    default: break;
  }
}

QMenu* ImageView::BuildShortcutMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const ShortcutEntry& e : kShortcutMenu) {
    if (!e.text) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(e.text));
    action->setData(e.command);
    action->setEnabled(e.command != 0 && (!can_handle_ || can_handle_(e.command)));
    if (e.command != 0) {
      const int command = e.command;
      connect(action, &QAction::triggered, this, [this, command] { emit commandChosen(command); });
    }
  }
  return menu;
}

void ImageView::OnDocumentChanged() {
  UpdateExtent();
  viewport()->update();
}

void ImageView::UpdateExtent() {
  const COstrelDoc& doc = view_.GetDocument();
  QSize extent(int(doc.m_width), int(doc.m_height));
  if (extent == extent_) return;
  extent_ = extent;
  UpdateScrollBars();
  emit extentChanged();
}

void ImageView::UpdateScrollBars() {
  // Scroll bars only where the image is larger than the whole view: a range computed from a
  // viewport that bars have narrowed would keep them for ever.
  const QSize whole = maximumViewportSize();
  const QSize page = viewport()->size();
  horizontalScrollBar()->setRange(0, extent_.width() > whole.width() ? extent_.width() - page.width() : 0);
  verticalScrollBar()->setRange(0, extent_.height() > whole.height() ? extent_.height() - page.height() : 0);
  horizontalScrollBar()->setPageStep(page.width());
  verticalScrollBar()->setPageStep(page.height());
  // The default line step: a hundredth of the extent.
  horizontalScrollBar()->setSingleStep(std::max(1, extent_.width() / 100));
  verticalScrollBar()->setSingleStep(std::max(1, extent_.height() / 100));
}

void ImageView::PaintImage(QPainter& painter, const QRect& canvas_rect) {
  has_image_ = document().m_imageflag;
  if (!has_image_) return;
  const Image* image = document().GetImage();
  if (!image) return;
  QImage part = RenderImageRect(*image, canvas_rect);
  if (!part.isNull()) painter.drawImage(canvas_rect.topLeft(), part);
}

void ImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPoint scroll = ScrollPosition();
  painter.translate(-scroll);
  PaintImage(painter, event->rect().translated(scroll));
}

void ImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void ImageView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void ImageView::ReadPixelAt(const QPoint& client) {
  if (!has_image_) return;
  const QPoint canvas = client + ScrollPosition();
  pixel_info_->ReadPixel(document(), canvas.x(), canvas.y());
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  Host& host = document().host();
  // A second click replaces the window with a fresh one at the template's place.
  if (pixel_info_->m_opened) {
    host.CloseModeless(*pixel_info_);
    pixel_info_ = std::make_unique<pixelcolor>();
  }
  host.ShowModeless(*pixel_info_);
  ReadPixelAt(event->position().toPoint());
  pixel_info_->m_opened = true;
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (pixel_info_->m_opened) ReadPixelAt(event->position().toPoint());
}

void ImageView::contextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(BuildShortcutMenu(this));
  menu->exec(event->globalPos());
}

void ImageView::Print(QPrinter& printer) {
  QPainter painter(&printer);
  // One image pixel per device dot, from the page's top-left corner, on one page.
  PaintImage(painter, QRect(QPoint(0, 0), extent_));
}

void ImageView::OnFilePrint(bool with_dialog) {
  QPrinter& printer = SharedPrinter();
  if (with_dialog) {
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
  }
  Print(printer);
}

void ImageView::OnFilePrintPreview() {
  QPrintPreviewDialog preview(&SharedPrinter(), this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { Print(*printer); });
  preview.exec();
}

}  // namespace lorvessan
