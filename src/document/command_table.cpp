/*
 * Turns a command number into a call on an image window or its document. Two constant tables pair
 * numbers with member-function pointers, and a linear search of each gives the handler or null.
 * The searches change nothing, so they can be used just to ask whether a command exists;
 * RouteToView is the one that runs what it finds.
 */
#include "document/command_table.h"

#include "ui/command_ids.h"

namespace lorvessan {

namespace {

// A pointer to a document member cannot hold a view member, so each class has its own row type and
// table.
struct DocumentRow {
  int command;
  DocumentHandler handler;
};
struct ViewRow {
  int command;
  ViewHandler handler;
};

// One row per command whose handler exists; a later command is added here when it lands.
constexpr DocumentRow kDocumentCommands[] = {
    {kCmdFileSave, &COstrelDoc::OnFileSave},
    {kCmdFileSaveAsBmp, &COstrelDoc::OnFileSaveAsBmp},
    {kCmdEditUndo, &COstrelDoc::OnEditUndo},
    {kCmdEditRedo, &COstrelDoc::OnEditRedo},
    {kCmdImageInformation, &COstrelDoc::OnImageInformation},
    {kCmdDocTechnicalDetails, &COstrelDoc::OnTechnicalDetails},
    {kCmdLsbKey1Embed, &COstrelDoc::OnLsbKey1Embed},
    {kCmdLsbKey1Read, &COstrelDoc::OnLsbKey1Read},
    {kCmdLsbKey2Embed, &COstrelDoc::OnLsbKey2Embed},
    {kCmdLsbKey2Read, &COstrelDoc::OnLsbKey2Read},
    {kCmdPatchworkEmbed, &COstrelDoc::OnPatchworkEmbed},
    {kCmdPatchworkRead, &COstrelDoc::OnPatchworkRead},
    {kCmdDctEmbed, &COstrelDoc::OnDctEmbed},
    {kCmdDctRead, &COstrelDoc::OnDctRead},
    {kCmdNegative, &COstrelDoc::OnNegative},
    {kCmdGamma, &COstrelDoc::OnGamma},
    {kCmdThumbnail, &COstrelDoc::OnThumbnail},
    {kCmdRotate, &COstrelDoc::OnRotate},
    {kCmdTrueColor, &COstrelDoc::OnTrueColor},
    {kCmdGrayScale, &COstrelDoc::OnGrayScale},
    {kCmdUniformNoise, &COstrelDoc::OnUniformNoise},
    {kCmdPsnr, &COstrelDoc::OnPsnr},
    {kCmdRobustnessReport, &COstrelDoc::OnRobustnessReport},
    {kCmdSealedEmbed, &COstrelDoc::OnSealedEmbed},
    {kCmdSealedRead, &COstrelDoc::OnSealedRead},
    {kCmdRobustEmbed, &COstrelDoc::OnRobustEmbed},
    {kCmdRobustRead, &COstrelDoc::OnRobustRead},
    {kCmdSteganalysis, &COstrelDoc::OnSteganalysis},
    {kCmdSaveAsGif, &COstrelDoc::OnSaveAsGif},
    {kCmdSaveAsTiff, &COstrelDoc::OnSaveAsTiff},
    {kCmdSaveAsJpeg, &COstrelDoc::OnSaveAsJpeg},
    {kCmdSaveAsPng, &COstrelDoc::OnSaveAsPng},
    {kCmdSaveAsPnm, &COstrelDoc::OnSaveAsPnm},
    {kCmdSaveAsTga, &COstrelDoc::OnSaveAsTga},
    {kCmdSaveAsPcx, &COstrelDoc::OnSaveAsPcx},
    {kCmdSaveAsWbmp, &COstrelDoc::OnSaveAsWbmp},
    {kCmdSaveAsWmf, &COstrelDoc::OnSaveAsWmf},
    {kCmdSaveAsRas, &COstrelDoc::OnSaveAsRas},
    {kCmdSaveAsJpeg2000, &COstrelDoc::OnSaveAsJpeg2000},
    {kCmdMakeIcon, &COstrelDoc::OnMakeIcon},
};

// The first row has no handler, and FindViewHandler passes over it, so it never makes command 0
// count as handled.
constexpr ViewRow kViewCommands[] = {
    {0, nullptr},
    {kCmdVisibleText, &COstrelView::OnVisibleText},
    {kCmdVisibleImage, &COstrelView::OnVisibleImage},
    {kCmdRgbView, &COstrelView::OnRgbView},
};

}  // namespace

DocumentHandler FindDocumentHandler(int command) {
  // The first match wins: a second row with the same number would never be reached.
  for (const DocumentRow& row : kDocumentCommands)
    if (row.command == command) return row.handler;
  return nullptr;
}

ViewHandler FindViewHandler(int command) {
  for (const ViewRow& row : kViewCommands)
    if (row.handler && row.command == command) return row.handler;
  return nullptr;
}

// A number in both tables would run the view's handler only, as the first match returns.
bool RouteToView(COstrelView& view, int command) {
  if (ViewHandler h = FindViewHandler(command)) {
    (view.*h)();
    return true;
  }
  if (DocumentHandler h = FindDocumentHandler(command)) {
    (view.GetDocument().*h)();
    // True means a handler ran, not that the picture changed: OnEditUndo with nothing to undo
    // returns at once, and the command still counts as handled.
    return true;
  }
  return false;
}

}  // namespace lorvessan
