#include "app/child_frame.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <algorithm>

namespace lorvessan {

CChildFrame::CChildFrame(COstrelDoc& doc, QWidget* parent) : QMdiSubWindow(parent), doc_(doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  view_ = new ImageView(doc);
  setWidget(view_);
  connect(view_, &ImageView::extentChanged, this, &CChildFrame::FitToImage);
}

CChildFrame::~CChildFrame() = default;

void CChildFrame::FitToImage() {
  if (!view_ || isMaximized() || isMinimized()) return;
  const QSize extent = view_->Extent();
  // Everything around the view's viewport: title bar, borders and the view's own frame, but
  // not its scroll bars, which go once the image fits.
  const int frame = 2 * view_->frameWidth();
  const QSize chrome = size() - view_->size() + QSize(frame, frame);
  QSize target = extent + chrome;
  QMdiArea* area = mdiArea();
  if (area) target = target.boundedTo(area->viewport()->size());
  target = target.expandedTo(minimumSizeHint());
  if (target != size()) resize(target);
  // The whole frame inside the work area, so that its scroll bars can be reached.
  if (area) {
    const QSize room = area->viewport()->size();
    QPoint corner = pos();
    corner.setX(std::max(0, std::min(corner.x(), room.width() - width())));
    corner.setY(std::max(0, std::min(corner.y(), room.height() - height())));
    if (corner != pos()) move(corner);
  }
}

void CChildFrame::DestroyView() {
  if (!view_) return;
  ImageView* view = view_;
  view_ = nullptr;
  setWidget(nullptr);
  delete view;
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // The last window of a changed picture asks first; Cancel keeps it open.
  if (view_ && doc_.Views().size() <= 1 && !doc_.AskToSaveBeforeClosing()) {
    event->ignore();
    return;
  }
  emit closing(this);
  QMdiSubWindow::closeEvent(event);
}

}  // namespace lorvessan
