#pragma once
// CChildFrame: one image window of the main window's MDI area, holding one ImageView. It fits
// itself around the image whenever the image's size changes, shrinking as well as growing, up
// to the size of the MDI area (beyond that the view scrolls, as a window larger than the screen
// would on the first platform).

#include <QMdiSubWindow>

#include "view/image_view.h"

namespace lorvessan {

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  CChildFrame(COstrelDoc& doc, QWidget* parent = nullptr);
  ~CChildFrame() override;

  /// Nullptr once the window is closing (the view goes before its document).
  ImageView* view() const { return view_; }
  COstrelDoc& document() const { return doc_; }

  /// Resizes the frame so that its client area fits the view's extent.
  void FitToImage();
  /// Deletes the view now, so that its document may follow at once.
  void DestroyView();

 signals:
  void closing(CChildFrame* frame);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  COstrelDoc& doc_;
  ImageView* view_ = nullptr;
};

}  // namespace lorvessan
