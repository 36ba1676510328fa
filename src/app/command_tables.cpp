/*
 * Holds the desktop's menus, shortcut keys, toolbar and prompt texts as constant data. The tables
 * do not refer to each other: a command's menu row, keys, button and text belong together only
 * because the same constant from ui/command_ids.h is written in each. The menu, key and toolbar
 * functions return a reference or span to a function-local static, valid until the program ends.
 * CommandPrompt and CommandToolTip instead fetch one row through Row and return a copied half of
 * it.
 */
#include "app/command_tables.h"

#include <map>

#include "ui/command_ids.h"

namespace lorvessan {

namespace {

// Values follow the order in which MenuItem declares its fields, so a field inserted in the struct
// shifts them here. What follows a tab in the text is only a label; the working key is a separate
// row in AcceleratorTable, and a changed shortcut has to be changed in both places.
MenuItem Cmd(std::string text, int command) {
  return {MenuItem::kCommand, std::move(text), command, false, {}};
}
// A separator carries command 0, as in ToolbarButtons, so 0 must not become a real command.
MenuItem Sep() { return {MenuItem::kSeparator, {}, 0, false, {}}; }
// A pop-up may be an item of another, which gives submenus; its own command stays 0 because only
// its rows name commands.
MenuItem Popup(std::string text, std::vector<MenuItem> items) {
  return {MenuItem::kPopup, std::move(text), 0, false, std::move(items)};
}

}  // namespace

// Batch Watermarking is a row of this menu alone, while Catalogue sits under Image Processing in
// DocumentMenu129.
const std::vector<MenuItem>& MainMenu128() {
  // Built once, at the first call, even when two threads arrive together.
  static const std::vector<MenuItem> menu = {
      Popup("&File", {Cmd("&New\tCtrl+N", kCmdFileNew), Cmd("&Open\tCtrl+O", kCmdFileOpen),
                      Cmd("Open &URL", kCmdOpenUrl), Cmd("Read Te&xt", kCmdReadText), Sep(),
                      Cmd("P&rint Setup...", kCmdFilePrintSetup), Sep(),
                      Cmd("Recent File", kCmdFileMru1), Sep(), Cmd("E&xit", kCmdAppExit)}),
      Popup("&View", {Cmd("&Toolbar", kCmdViewToolbar), Cmd("&Status Bar", kCmdViewStatusBar)}),
      Popup("&Watermarking",
            {Cmd("&Batch Watermarking", kCmdBatchWatermarking), Cmd("&Catalogue", kCmdCatalogue)}),
      Popup("Ser&ver", {Cmd("&FTP upload", kCmdFtpUpload)}),
      Popup("&Help",
            {Cmd("&About ...", kCmdAppAbout), Cmd("&Technical Details", kCmdTechnicalDetails)}),
  };
  return menu;
}

// Help sends kCmdDocTechnicalDetails here, where MainMenu128 sends kCmdTechnicalDetails, so both
// constants need handling. Rows such as New, Open and FTP upload are written out in both menus,
// and a change to one of them has to be made twice.
const std::vector<MenuItem>& DocumentMenu129() {
  static const std::vector<MenuItem> menu = [] {
    // Cmd sets fixed_check to false, so the one row with a constant check mark is made beforehand
    // and altered here. The list below copies it; a change after that point would not reach the
    // menu.
    MenuItem image_info = Cmd("Image Information", kCmdImageInformation);
    image_info.fixed_check = true;
    return std::vector<MenuItem>{
        Popup("&File",
              {Cmd("&New\tCtrl+N", kCmdFileNew), Cmd("&Open\tCtrl+O", kCmdFileOpen),
               Cmd("Open &URL", kCmdOpenUrl), Cmd("&Close\tCtrl+W", kCmdFileClose),
               Cmd("&Save\tCtrl+S", kCmdFileSave),
               Popup("Save &As...",
                     {Cmd("&BMP", kCmdFileSaveAsBmp), Cmd("&GIF", kCmdSaveAsGif),
                      Cmd("&TIFF", kCmdSaveAsTiff), Cmd("&JPEG", kCmdSaveAsJpeg),
                      Cmd("P&NG", kCmdSaveAsPng), Cmd("PN&M", kCmdSaveAsPnm),
                      Cmd("T&arga (.tga)", kCmdSaveAsTga), Cmd("P&CX", kCmdSaveAsPcx),
                      Cmd("&Wireless Bitmap (.wbmp)", kCmdSaveAsWbmp), Cmd("WM&F", kCmdSaveAsWmf),
                      Cmd("&RAS", kCmdSaveAsRas), Cmd("JPEG-&2000", kCmdSaveAsJpeg2000)}),
               Cmd("Read Te&xt", kCmdReadText), Sep(), Cmd("&Print...\tCtrl+P", kCmdFilePrint),
               Cmd("Print Pre&view", kCmdFilePrintPreview),
               Cmd("P&rint Setup...", kCmdFilePrintSetup), Sep(), Cmd("Recent File", kCmdFileMru1),
               Sep(), Cmd("E&xit", kCmdAppExit)}),
        Popup("&Edit", {Cmd("&Undo\tCtrl+Z", kCmdEditUndo), Cmd("&Redo\tCtrl+Y", kCmdEditRedo),
                        Sep(), Cmd("Cu&t\tCtrl+X", kCmdEditCut), Cmd("&Copy\tCtrl+C", kCmdEditCopy),
                        Cmd("&Paste\tCtrl+V", kCmdEditPaste)}),
        Popup("&View",
              {Cmd("&Toolbar", kCmdViewToolbar), Cmd("&Status Bar", kCmdViewStatusBar), image_info,
               Cmd("&Watermarking Panel", kCmdViewQuickPanel), Sep(),
               Cmd("Zoom &In\tCtrl++", kCmdViewZoomIn), Cmd("Zoom &Out\tCtrl+-", kCmdViewZoomOut),
               Cmd("&Actual Size\tCtrl+0", kCmdViewActualSize),
               Cmd("&Fit to Window", kCmdViewFitToWindow)}),
        Popup("Image &Processing",
              {Cmd("&Negative", kCmdNegative), Cmd("&Gamma", kCmdGamma),
               Cmd("T&humbnail", kCmdThumbnail), Cmd("&Rotate", kCmdRotate),
               Popup("&Change Color Type", {Cmd("&True Color (24 bits per pixel)", kCmdTrueColor),
                                            Cmd("&GrayScale", kCmdGrayScale)}),
               Cmd("Make &Icon (*.ico)", kCmdMakeIcon), Cmd("RGB &View", kCmdRgbView),
               Popup("&Embed Watermark",
                     {Popup("Visible",
                            {Cmd("Text", kCmdVisibleText), Cmd("Image", kCmdVisibleImage)}),
                      Popup("Invisible", {Cmd("Text or Image [Key 1]", kCmdLsbKey1Embed),
                                          Cmd("Text or Image [Key 2]", kCmdLsbKey2Embed),
                                          Cmd("Patchwork", kCmdPatchworkEmbed),
                                          Cmd("[DCT - Frequency]", kCmdDctEmbed),
                                          Cmd("Sealed File...", kCmdSealedEmbed),
                                          Cmd("Robust [Blind]...", kCmdRobustEmbed)})}),
               Popup("Rea&d Watermark",
                     {Cmd("Text or Image [Key 1]", kCmdLsbKey1Read),
                      Cmd("Text or Image [Key 2]", kCmdLsbKey2Read),
                      Cmd("Patchwork", kCmdPatchworkRead), Cmd("[DCT - Frequency]", kCmdDctRead),
                      Cmd("Sealed File...", kCmdSealedRead),
                      Cmd("Robust [Blind]...", kCmdRobustRead)}),
               Cmd("&PSNR", kCmdPsnr), Cmd("Add Uniform N&oise", kCmdUniformNoise), Sep(),
               Cmd("Ro&bustness Report...", kCmdRobustnessReport),
               Cmd("Steg&analysis...", kCmdSteganalysis), Cmd("Cata&logue", kCmdCatalogue)}),
        Popup("&Window", {Cmd("&New Window", kCmdWindowNew), Cmd("&Cascade", kCmdWindowCascade),
                          Cmd("&Tile", kCmdWindowTile), Cmd("&Arrange Icons", kCmdWindowArrange),
                          Cmd("C&lose All", kCmdWindowCloseAll)}),
        Popup("Ser&ver", {Cmd("&FTP upload", kCmdFtpUpload)}),
        Popup("&Help", {Cmd("&About ...", kCmdAppAbout),
                        Cmd("&Technical Details", kCmdDocTechnicalDetails)}),
    };
  }();
  return menu;
}

// One command may have several keys: Undo answers to Ctrl+Z and Alt+Backspace. The reverse does
// not work, as Qt treats a key shared by two active shortcuts as ambiguous, so each combination
// stands here once. Zoom In is listed with Plus and Equal because on many keyboards plus is the
// shifted equals key.
std::span<const Accelerator> AcceleratorTable() {
  static const Accelerator kTable[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_N), kCmdFileNew},
      {QKeySequence(Qt::CTRL | Qt::Key_O), kCmdFileOpen},
      {QKeySequence(Qt::CTRL | Qt::Key_S), kCmdFileSave},
      {QKeySequence(Qt::CTRL | Qt::Key_P), kCmdFilePrint},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), kCmdEditUndo},
      {QKeySequence(Qt::ALT | Qt::Key_Backspace), kCmdEditUndo},
      {QKeySequence(Qt::CTRL | Qt::Key_Y), kCmdEditRedo},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), kCmdEditRedo},
      {QKeySequence(Qt::CTRL | Qt::Key_X), kCmdEditCut},
      {QKeySequence(Qt::SHIFT | Qt::Key_Delete), kCmdEditCut},
      {QKeySequence(Qt::CTRL | Qt::Key_C), kCmdEditCopy},
      {QKeySequence(Qt::CTRL | Qt::Key_Insert), kCmdEditCopy},
      {QKeySequence(Qt::CTRL | Qt::Key_V), kCmdEditPaste},
      {QKeySequence(Qt::SHIFT | Qt::Key_Insert), kCmdEditPaste},
      {QKeySequence(Qt::CTRL | Qt::Key_W), kCmdFileClose},
      {QKeySequence(Qt::CTRL | Qt::Key_F4), kCmdFileClose},
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), kCmdViewZoomIn},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), kCmdViewZoomIn},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), kCmdViewZoomOut},
      {QKeySequence(Qt::CTRL | Qt::Key_0), kCmdViewActualSize},
      {QKeySequence(Qt::Key_F6), kCmdNextPane},
      {QKeySequence(Qt::SHIFT | Qt::Key_F6), kCmdPrevPane},
  };
  return kTable;
}

// Each 0 ends a group: the 20 entries hold four zeros and so make 16 buttons in groups of 5, 1, 5,
// 3 and 2. A loop over them must test for 0 before it looks up a command.
std::span<const int> ToolbarButtons() {
  static constexpr int kButtons[] = {
      kCmdFileNew,          kCmdFileOpen,
      kCmdFileSave,         kCmdFilePrint,
      kCmdEditUndo,         0,
      kCmdReadText,         0,
      kCmdImageInformation, kCmdRgbView,
      kCmdRotate,           kCmdGamma,
      kCmdNegative,         0,
      kCmdEditCut,          kCmdEditCopy,
      kCmdEditPaste,        0,
      kCmdAppAbout,         kCmdTechnicalDetails,
  };
  return kButtons;
}

namespace {

// One string holds both texts of a command, split by a line feed. A row without one, such as Gamma
// Correction, has a prompt and no tool tip. An initialiser list keeps the first of two equal keys,
// so a second row for the same number would be dropped silently.
const std::map<int, std::string>& StringTable() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t = {
        {kCmdImageInformation, "Image Information"},
        {kCmdGamma, "Gamma Correction"},
        {kCmdNegative, "Negative"},
        {kCmdRotate, "Rotate image"},
        {kCmdReadText, "Read a text document"},
        {kCmdTechnicalDetails, "Technical details"},
        {kCmdRgbView, "Split RGB channels"},
        {kCmdFileNew, "Create a new document\nNew"},
        {kCmdFileOpen, "Open an existing document\nOpen"},
        {kCmdFileClose, "Close the active document\nClose"},
        {kCmdFileSave, "Save the active document\nSave"},
        {kCmdFileSaveAsBmp, "Save the active document with a new name\nSave As"},
        {kCmdFilePageSetup, "Change the printing options\nPage Setup"},
        {kCmdFilePrintSetup, "Change the printer and printing options\nPrint Setup"},
        {kCmdFilePrint, "Print the active document\nPrint"},
        {kCmdFilePrintPreview, "Display full pages\nPrint Preview"},
        {kCmdEditClear, "Erase the selection\nErase"},
        {kCmdEditClearAll, "Erase everything\nErase All"},
        {kCmdEditCopy, "Copy the selection and put it on the Clipboard\nCopy"},
        {kCmdEditCut, "Cut the selection and put it on the Clipboard\nCut"},
        {kCmdEditFind, "Find the specified text\nFind"},
        {kCmdEditPaste, "Insert Clipboard contents\nPaste"},
        {kCmdEditRepeat, "Repeat the last action\nRepeat"},
        {kCmdEditReplace, "Replace specific text with different text\nReplace"},
        {kCmdEditSelectAll, "Select the entire document\nSelect All"},
        {kCmdEditUndo, "Undo the last action\nUndo"},
        {kCmdEditRedo, "Redo the previously undone action\nRedo"},
        {kCmdWindowNew, "Open another window for the active document\nNew Window"},
        {kCmdWindowArrange, "Arrange icons at the bottom of the window\nArrange Icons"},
        {kCmdWindowCascade, "Arrange windows so they overlap\nCascade Windows"},
        {kCmdWindowTile, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {kCmdWindowTileVertical, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {kCmdWindowSplit, "Split the active window into panes\nSplit"},
        {kCmdAppAbout, "Display program information, version number and copyright\nAbout"},
        {kCmdAppExit, "Quit the application; prompts to save documents\nExit"},
        {kCmdNextPane, "Switch to the next window pane\nNext Pane"},
        {kCmdPrevPane, "Switch back to the previous window pane\nPrevious Pane"},
        {kCmdViewToolbar, "Show or hide the toolbar\nToggle ToolBar"},
        {kCmdViewStatusBar, "Show or hide the status bar\nToggle StatusBar"},
        {kCmdSysSize, "Change the window size"},
        {kCmdSysMove, "Change the window position"},
        {kCmdSysMinimize, "Reduce the window to an icon"},
        {kCmdSysMaximize, "Enlarge the window to full size"},
        {kCmdSysNextWindow, "Switch to the next document window"},
        {kCmdSysPrevWindow, "Switch to the previous document window"},
        {kCmdSysClose, "Close the active window and prompts to save the documents"},
        {kCmdSysRestore, "Restore the window to normal size"},
        {kCmdSysTaskList, "Activate Task List"},
        {kCmdSysActivate, "Activate this window"},
        {kCmdPreviewClose, "Close print preview mode\nCancel Preview"},
        {kCmdViewZoomIn, "Show the image larger\nZoom In"},
        {kCmdViewZoomOut, "Show the image smaller\nZoom Out"},
        {kCmdViewActualSize, "Show one image pixel per screen pixel\nActual Size"},
        {kCmdViewFitToWindow, "Show the whole image inside its window\nFit to Window"},
        {kCmdWindowCloseAll, "Close every image window\nClose All"},
        {kCmdViewQuickPanel, "Show the active image's Watermarking panel"},
    };
    // The recent-file numbers are taken to run without gaps and share one text, so they are filled
    // in by counting, both ends included. Assignment replaces a row already there, so no other
    // command may have a number in this range.
    for (int id = kCmdFileMru1; id <= kCmdFileMru16; ++id) t[id] = "Open this document";
    return t;
  }();
  return table;
}

// Uses find because the map is const and a lookup must not add rows. An unknown command gives an
// empty string, which both callers pass on as empty text.
std::string Row(int command) {
  auto it = StringTable().find(command);
  return it == StringTable().end() ? std::string() : it->second;
}

}  // namespace

std::string CommandPrompt(int command) {
  std::string row = Row(command);
  // Without a line feed, find gives npos and substr takes the whole row. For New the line feed is
  // at index 21, so the prompt is the 21 characters of "Create a new document".
  return row.substr(0, row.find('\n'));
}

std::string CommandToolTip(int command) {
  std::string row = Row(command);
  size_t nl = row.find('\n');
  // The test is needed because npos + 1 wraps round to 0, and the whole prompt would come back as
  // the tool tip. For New the tip starts at index 22 and is "New"; for Gamma Correction it is
  // empty.
  return nl == std::string::npos ? std::string() : row.substr(nl + 1);
}

}  // namespace lorvessan
