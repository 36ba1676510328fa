#pragma once
// Which document and view commands have a handler. A front end offers a command first to the
// view, then the document; a number neither has is disabled unless a frame or the application
// handles it.

#include "document/ostreldoc.h"
#include "document/ostrelview.h"

namespace lorvessan {

using DocumentHandler = void (COstrelDoc::*)();
using ViewHandler = void (COstrelView::*)();

DocumentHandler FindDocumentHandler(int command);
ViewHandler FindViewHandler(int command);

/// Routes a command to the view and then its document; false when neither handles it.
bool RouteToView(COstrelView& view, int command);

}  // namespace lorvessan
