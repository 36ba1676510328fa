#pragma once
// The core side of an image window: it borrows its document's image and carries the view
// commands. A front end sets the repaint hook and shows the image.

#include <functional>

#include "document/ostreldoc.h"

namespace lorvessan {

class COstrelView : public DocumentView {
 public:
  explicit COstrelView(COstrelDoc& doc) : doc_(doc) { doc_.AddView(this); }
  ~COstrelView() override { doc_.RemoveView(this); }
  COstrelView(const COstrelView&) = delete;
  COstrelView& operator=(const COstrelView&) = delete;

  COstrelDoc& GetDocument() { return doc_; }
  void SetRepaintHook(std::function<void()> hook) { repaint_ = std::move(hook); }
  void OnUpdate() override {
    if (repaint_) repaint_();
  }

  // View commands: they take the snapshot through the document and redraw this view.
  void OnVisibleText();
  void OnVisibleImage();
  void OnRgbView();

 private:
  COstrelDoc& doc_;
  std::function<void()> repaint_;
};

}  // namespace lorvessan
