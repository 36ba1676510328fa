/*
 * Shows a document's image in a scrollable, zoomable viewport and draws the same image on paper.
 * The zoom and the document's size give extent_, which sets the scroll bar ranges and is announced
 * by a signal; a change in the document comes in through the repaint hook and takes the same path.
 * Painting and printing meet in PaintImage, which converts just the part asked for. Mouse events
 * turn viewport points into image pixels for the pixel window, and has_image_, set by the last
 * PaintImage, decides whether such a read happens. Choices in the shortcut menu leave as signals
 * and are not run here.
 */
#include "view/image_view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "ui/command_ids.h"
#include "view/image_render.h"

namespace lorvessan {

namespace {

struct ShortcutEntry {
  const char* text;  // nullptr: separator
  int command;       // 0: a caption that cannot be chosen
};

constexpr ShortcutEntry kShortcutMenu[] = {
    {"Undo", kCmdEditUndo},
    {nullptr, 0},
    {"Save as..", 0},
    {"Bitmap", kCmdFileSaveAsBmp},
    {"GIF", kCmdSaveAsGif},
    {"TIFF", kCmdSaveAsTiff},
    {"JPEG", kCmdSaveAsJpeg},
    {"PNG", kCmdSaveAsPng},
    {"JPEG-2000", kCmdSaveAsJpeg2000},
    {nullptr, 0},
    {"RGB View", kCmdRgbView},
    {nullptr, 0},
    {"Image Information", kCmdImageInformation},
};

}  // namespace

// Built at the first call and kept for the rest of the run, so what the user picks in one print
// dialog still holds for the next print or preview.
QPrinter& SharedPrinter() {
  static QPrinter printer(QPrinter::HighResolution);
  return printer;
}

ImageView::ImageView(COstrelDoc& doc, QWidget* parent)
    : QAbstractScrollArea(parent), view_(doc), pixel_info_(std::make_unique<pixelcolor>()) {
  // Without tracking, move events would come only while a button is held, and the pixel window
  // could not follow the pointer.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
  view_.SetRepaintHook([this] { OnDocumentChanged(); });
  // The initial update: extent from the document as it is now (empty for a new document).
  UpdateExtent();
}

ImageView::~ImageView() {
  // The hook captures this, so it is dropped before the members go; the pixel window is closed
  // while its model still exists.
  view_.SetRepaintHook({});
  document().host().CloseModeless(*pixel_info_);
}

QPoint ImageView::ScrollPosition() const {
  return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Lists the same commands as the switch in OnCommand; a command added to one belongs in the other
// too.
bool ImageView::IsViewCommand(int command) {
  switch (command) {
    case kCmdFilePrint:
    case kCmdFilePrintDirect:
    case kCmdFilePrintPreview:
    case kCmdViewZoomIn:
    case kCmdViewZoomOut:
    case kCmdViewActualSize:
    case kCmdViewFitToWindow:
      return true;
    default:
      return false;
  }
}

namespace {

// The zoom steps, in device pixels per image pixel.
constexpr double kZoomSteps[] = {1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3,
                                 1.0 / 2,  2.0 / 3,  1,       1.5,     2,       3,
                                 4,        6,        8,       12,      16};

// The next step above or below zoom, which need not be a step itself: from a fitted 0.8, in gives
// 1 and out gives 2/3. The 1.0001 margin keeps a zoom that differs from a step by rounding alone
// from landing on that step again. At either end the outermost step is returned.
double NextZoom(double zoom, bool in) {
  if (in) {
    for (double step : kZoomSteps)
      if (step > zoom * 1.0001) return step;
    return std::size(kZoomSteps) ? kZoomSteps[std::size(kZoomSteps) - 1] : zoom;
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < zoom / 1.0001) return *it;
  return kZoomSteps[0];
}

}  // namespace

// At a pixel ratio of 2, zoom 1 gives 0.5, so one image pixel still covers one device pixel.
double ImageView::Scale() const { return zoom_ / devicePixelRatioF(); }

void ImageView::SetZoom(double zoom) {
  // FitZoom may give a value outside the steps' range, so the limits of 1/16 and 16 are applied
  // here for every caller.
  zoom = std::clamp(zoom, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  extent_ = QSize();  // forces the new extent out
  UpdateExtent();
  viewport()->update();
  emit zoomChanged(zoom_);
}

double ImageView::FitZoom() const {
  const COstrelDoc& doc = const_cast<ImageView*>(this)->document();
  if (doc.m_width == 0 || doc.m_height == 0) return 1.0;
  // The window grows around the image up to the work area, so the room is the work area's
  // (less the window's own frame), not today's small window; a lone view has its own.
  QSize room = maximumViewportSize();
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QMdiArea*>(up)) {
      QWidget* frame = parentWidget();
      // What the window adds around the view (title bar, borders) is measured as the difference of
      // their present sizes; a view placed straight in the work area has none.
      const QSize chrome = frame && frame != area->viewport() ? frame->size() - size() : QSize();
      room = (area->viewport()->size() - chrome - QSize(2 * frameWidth(), 2 * frameWidth()))
                 .expandedTo(QSize(1, 1));
      break;
    }
  }
  const double dpr = devicePixelRatioF();
  // The tighter direction wins: a room of 988 x 758 at pixel ratio 1 and an image of 1976 x 1000
  // give min(0.5, 0.758) = 0.5.
  const double fit = std::min(room.width() * dpr / double(doc.m_width),
                              room.height() * dpr / double(doc.m_height));
  return fit;
}

QPoint ImageView::ImagePointAt(const QPoint& client) const {
  const QPoint canvas = client + ScrollPosition();
  const double scale = Scale();
  // Floor rather than truncation, so that a point just left of or above the image becomes -1 and
  // not pixel 0.
  return QPoint(int(std::floor(canvas.x() / scale)), int(std::floor(canvas.y() / scale)));
}

void ImageView::OnCommand(int command) {
  switch (command) {
    case kCmdViewZoomIn:
      SetZoom(NextZoom(zoom_, true));
      break;
    case kCmdViewZoomOut:
      SetZoom(NextZoom(zoom_, false));
      break;
    case kCmdViewActualSize:
      SetZoom(1.0);
      break;
    case kCmdViewFitToWindow:
      SetZoom(FitZoom());
      break;
    case kCmdFilePrint:
      OnFilePrint(true);
      break;
    case kCmdFilePrintDirect:
      OnFilePrint(false);
      break;
    case kCmdFilePrintPreview:
      OnFilePrintPreview();
      break;
    default:
      break;
  }
}

QMenu* ImageView::BuildShortcutMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const ShortcutEntry& e : kShortcutMenu) {
    if (!e.text) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QCoreApplication::translate("Lorvessan", e.text));
    action->setData(e.command);
    // Captions (command 0) are always greyed; with no filter set, every real command is enabled.
    action->setEnabled(e.command != 0 && (!can_handle_ || can_handle_(e.command)));
    if (e.command != 0) {
      const int command = e.command;
      connect(action, &QAction::triggered, this, [this, command] { emit commandChosen(command); });
    }
  }
  return menu;
}

// The repaint is asked for even when the extent is unchanged, since the pixels may differ at the
// same size.
void ImageView::OnDocumentChanged() {
  UpdateExtent();
  viewport()->update();
}

void ImageView::UpdateExtent() {
  const COstrelDoc& doc = view_.GetDocument();
  const double scale = Scale();
  // Rounded up so a partly covered last column or row can still be scrolled to: 101 pixels at
  // scale 0.5 give 51. The ranges are set before the signal goes out, so its receivers find them
  // up to date.
  QSize extent(int(std::ceil(doc.m_width * scale)), int(std::ceil(doc.m_height * scale)));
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
  // An extent of 1000 in a view of 800 whose viewport is 785 wide beside a vertical bar gives the
  // range 0 to 215. When a bar appears or goes, the viewport changes size and resizeEvent runs
  // this again.
  horizontalScrollBar()->setRange(
      0, extent_.width() > whole.width() ? extent_.width() - page.width() : 0);
  verticalScrollBar()->setRange(
      0, extent_.height() > whole.height() ? extent_.height() - page.height() : 0);
  horizontalScrollBar()->setPageStep(page.width());
  verticalScrollBar()->setPageStep(page.height());
  // The default line step: a hundredth of the extent.
  horizontalScrollBar()->setSingleStep(std::max(1, extent_.width() / 100));
  verticalScrollBar()->setSingleStep(std::max(1, extent_.height() / 100));
}

void ImageView::PaintImage(QPainter& painter, const QRect& canvas_rect, double scale) {
  // Taken before the early returns, so that ReadPixelAt stops reading as soon as a paint finds no
  // image.
  has_image_ = document().m_imageflag;
  if (!has_image_) return;
  const Image* image = document().GetImage();
  if (!image) return;
  if (scale == 1.0) {
    QImage part = RenderImageRect(*image, canvas_rect);
    if (!part.isNull()) painter.drawImage(canvas_rect.topLeft(), part);
    return;
  }
  // Only the image pixels under the exposed rectangle are converted, then drawn scaled:
  // hard pixel edges when enlarged, smoothed when reduced.
  const QRect source(QPoint(int(std::floor(canvas_rect.left() / scale)),
                            int(std::floor(canvas_rect.top() / scale))),
                     QPoint(int(std::ceil((canvas_rect.right() + 1) / scale)),
                            int(std::ceil((canvas_rect.bottom() + 1) / scale))));
  QImage part = RenderImageRect(*image, source);
  if (part.isNull()) return;
  // The same clipping as in RenderImageRect, so the target rectangle matches the size of part; the
  // unclipped source would stretch it at the image's edges.
  const QRect drawn =
      source.intersected(QRect(0, 0, int(image->GetWidth()), int(image->GetHeight())));
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
  painter.drawImage(QRectF(drawn.left() * scale, drawn.top() * scale, drawn.width() * scale,
                           drawn.height() * scale),
                    part);
  painter.restore();
}

void ImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPoint scroll = ScrollPosition();
  // From here on the painter works in canvas coordinates, so the exposed rectangle is shifted by
  // the same scroll offset.
  painter.translate(-scroll);
  PaintImage(painter, event->rect().translated(scroll), Scale());
}

void ImageView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // Only the sign counts: each event moves one zoom step, however large its delta.
    const int steps = event->angleDelta().y();
    if (steps != 0) OnCommand(steps > 0 ? kCmdViewZoomIn : kCmdViewZoomOut);
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void ImageView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Another screen may have another pixel ratio: the extent follows it.
  if (event->type() == QEvent::ScreenChangeInternal) {
    extent_ = QSize();
    UpdateExtent();
  }
}

void ImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Moves the pixels already on screen, leaving just the uncovered strip to be painted.
void ImageView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void ImageView::ReadPixelAt(const QPoint& client) {
  if (!has_image_) return;
  const QPoint at = ImagePointAt(client);
  pixel_info_->ReadPixel(document(), at.x(), at.y());
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  Host& host = document().host();
  // A second click replaces the window with a fresh one at the template's place.
  if (pixel_info_->m_opened) {
    // Closed first, because the assignment below destroys the model the host was showing.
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
  // Freed as soon as exec returns; left to its parent alone, each menu would stay until the view
  // goes.
  std::unique_ptr<QMenu> menu(BuildShortcutMenu(this));
  menu->exec(event->globalPos());
}

QRectF PrintPlacement(QSize pixels, double dpi, double printer_dpi, QSizeF page) {
  if (pixels.isEmpty() || dpi <= 0 || printer_dpi <= 0 || page.isEmpty()) return {};
  // At the picture's own size on paper; one image pixel a printer dot made a 600-pixel photo a
  // stamp of an inch. A picture larger than the page is shrunk to fit it.
  double scale = printer_dpi / dpi;
  // A 600 x 400 picture at 96 dpi on a 600 dpi printer has scale 6.25 and covers 3750 x 2500 dots,
  // placed at (525, 2050) on a page of 4800 x 6600. At 1200 pixels wide it would be held to 4800 /
  // 1200 = 4.
  scale = std::min({scale, page.width() / pixels.width(), page.height() / pixels.height()});
  const QSizeF size(pixels.width() * scale, pixels.height() * scale);
  return QRectF(QPointF((page.width() - size.width()) / 2, (page.height() - size.height()) / 2),
                size);
}

void ImageView::Print(QPrinter& printer) {
  QPainter painter(&printer);
  const COstrelDoc& doc = document();
  const Image* image = doc.GetImage();
  // Used when the image carries no resolution; otherwise the horizontal one serves for both
  // directions.
  double dpi = 96.0;
  if (image && image->GetMetadata().HasResolution() && image->GetMetadata().dpi_x > 0)
    dpi = image->GetMetadata().dpi_x;
  const QRectF place =
      PrintPlacement(QSize(int(doc.m_width), int(doc.m_height)), dpi, printer.resolution(),
                     printer.pageRect(QPrinter::DevicePixel).size());
  if (place.isEmpty()) return;
  // Taken back from the placed width, so it includes any shrinking to the page; a non-empty place
  // also means m_width is not zero here.
  const double scale = place.width() / doc.m_width;
  painter.translate(place.topLeft());
  // The extra dot each way covers the rounding of the size to whole dots, which could otherwise
  // cut off the last edge.
  PaintImage(painter, QRect(QPoint(0, 0), place.size().toSize() + QSize(1, 1)), scale);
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
  // The preview asks for its pages through this signal while exec runs, so it has to be connected
  // first.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* printer) { Print(*printer); });
  preview.exec();
}

}  // namespace lorvessan
