#pragma once
// The image window's content: the Qt side of COstrelView. It paints the document's image at
// its natural size with scroll bars, asks its child frame to fit the image, keeps its own
// "Pixel Info" window, offers the shortcut menu and prints. Commands it does not carry out
// itself go to the core view and document through the main window's routing.

#include <QAbstractScrollArea>
#include <QRectF>
#include <functional>
#include <memory>

#include "document/ostrelview.h"
#include "document/pixelcolor.h"

class QMenu;
class QPrinter;

namespace lorvessan {

/// The printer settings every print, preview and Print Setup shares.
QPrinter& SharedPrinter();

/// Where a picture of pixels at dpi goes on a page of page dots at printer_dpi: at its own size
/// on paper, shrunk to fit a smaller page, centred; empty for an empty picture or page.
QRectF PrintPlacement(QSize pixels, double dpi, double printer_dpi, QSizeF page);

class ImageView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit ImageView(COstrelDoc& doc, QWidget* parent = nullptr);
  ~ImageView() override;

  COstrelView& core() { return view_; }
  COstrelDoc& document() { return view_.GetDocument(); }
  /// Copy of the document's image flag, taken at every paint.
  bool HasImage() const { return has_image_; }
  /// The scrollable extent in widget pixels: the document's cached size through the zoom.
  QSize Extent() const { return extent_; }
  /// Device pixels per image pixel: 1 is "Actual Size", whatever the screen's pixel ratio.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  /// The zoom at which the whole image fills the work area its window can grow to (larger or
  /// smaller than actual size), or its own viewport outside a work area.
  double FitZoom() const;
  /// Widget pixels per image pixel: the zoom over the device pixel ratio.
  double Scale() const;
  /// The image pixel under a point of the viewport.
  QPoint ImagePointAt(const QPoint& client) const;
  QPoint ScrollPosition() const;

  /// Printing and print preview are carried out here; everything else goes to the core view.
  static bool IsViewCommand(int command);
  void OnCommand(int command);

  /// The shortcut menu, built afresh; each action carries its command number as data and is
  /// enabled when can_handle says the routing reaches a handler.
  QMenu* BuildShortcutMenu(QWidget* parent);
  void SetCommandFilter(std::function<bool(int)> can_handle) {
    can_handle_ = std::move(can_handle);
  }

  /// The current "Pixel Info" model (replaced at every left click).
  pixelcolor& PixelInfo() { return *pixel_info_; }

  /// Draws the image with its top-left corner at the painter's origin, scale widget pixels
  /// per image pixel; canvas_rect is the part to draw, in those scaled pixels.
  void PaintImage(QPainter& painter, const QRect& canvas_rect, double scale);
  void Print(QPrinter& printer);

 signals:
  /// A command chosen in the shortcut menu, for the main window's routing.
  void commandChosen(int command);
  /// The extent changed: the child frame fits itself around it.
  void extentChanged();
  /// The zoom changed (1.0 is actual size).
  void zoomChanged(double zoom);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnDocumentChanged();
  void UpdateExtent();
  void UpdateScrollBars();
  void ReadPixelAt(const QPoint& client);
  void OnFilePrint(bool with_dialog);
  void OnFilePrintPreview();

  COstrelView view_;
  std::unique_ptr<pixelcolor> pixel_info_;
  bool has_image_ = false;
  QSize extent_;
  double zoom_ = 1.0;
  std::function<bool(int)> can_handle_;
};

}  // namespace lorvessan
