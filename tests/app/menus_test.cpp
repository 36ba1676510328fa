// Menus 128 and 129, the toolbar's enabling and the commands that nobody handles.
#include <QAction>
#include <QLabel>
#include <QStatusTipEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include "desktop_fixture.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

// One line per item, indented by depth: "-" is a separator, a sub-menu's items follow it.
void Dump(const QList<QAction*>& actions, int depth, std::string& out) {
  for (QAction* action : actions) {
    // A hidden entry is left out together with its whole sub-menu, because the recursion below is
    // never reached for it.
    if (!action->isVisible()) continue;
    out += std::string(size_t(depth) * 2, ' ');
    if (action->isSeparator()) {
      out += "-\n";
      continue;
    }
    out += action->text().toStdString();
    // The tick is written for Image Information alone. The state of other checkable entries, such
    // as the toolbar's, does not show in the text and so is not tested by it.
    if (action->isCheckable() && action->isChecked() &&
        action->data().toInt() == kCmdImageInformation)
      out += " [checked]";
    out += "\n";
    // Two spaces are added per level: "Save &As..." at depth 1 has two, and "&BMP" below it has
    // four.
    if (QMenu* sub = action->menu()) Dump(sub->actions(), depth + 1, out);
  }
}

std::string MenuBarText(QMenuBar* bar) {
  std::string out;
  Dump(bar->actions(), 0, out);
  return out;
}

// Compared character for character, so order, separators, the & before a shortcut letter and the
// tab before a key name all count. A change to the menu has to be made here too.
constexpr const char* kMenu128 =
    "&File\n"
    "  &New\tCtrl+N\n  &Open\tCtrl+O\n  Open &URL\n  Read Te&xt\n  -\n  P&rint Setup...\n  -\n"
    "  Recent File\n  -\n  E&xit\n"
    "&View\n  &Toolbar\n  &Status Bar\n"
    "&Watermarking\n  &Batch Watermarking\n  &Catalogue\n"
    "Ser&ver\n  &FTP upload\n"
    "&Help\n  &About ...\n  &Technical Details\n";

// "[checked]" says that Image Information is already ticked when a picture has just been opened.
constexpr const char* kMenu129 =
    "&File\n"
    "  &New\tCtrl+N\n  &Open\tCtrl+O\n  Open &URL\n  &Close\tCtrl+W\n  &Save\tCtrl+S\n"
    "  Save &As...\n"
    "    &BMP\n    &GIF\n    &TIFF\n    &JPEG\n    P&NG\n    PN&M\n    T&arga (.tga)\n    P&CX\n"
    "    &Wireless Bitmap (.wbmp)\n    WM&F\n    &RAS\n    JPEG-&2000\n"
    "  Read Te&xt\n  -\n  &Print...\tCtrl+P\n  Print Pre&view\n  P&rint Setup...\n  -\n"
    "  Recent File\n  -\n  E&xit\n"
    "&Edit\n  &Undo\tCtrl+Z\n  &Redo\tCtrl+Y\n  -\n  Cu&t\tCtrl+X\n  &Copy\tCtrl+C\n  "
    "&Paste\tCtrl+V\n"
    "&View\n  &Toolbar\n  &Status Bar\n  Image Information [checked]\n  &Watermarking Panel\n  -\n"
    "  Zoom &In\tCtrl++\n  Zoom &Out\tCtrl+-\n  &Actual Size\tCtrl+0\n  &Fit to Window\n"
    "Image &Processing\n"
    "  &Negative\n  &Gamma\n  T&humbnail\n  &Rotate\n"
    "  &Change Color Type\n    &True Color (24 bits per pixel)\n    &GrayScale\n"
    "  Make &Icon (*.ico)\n  RGB &View\n"
    "  &Embed Watermark\n"
    "    Visible\n      Text\n      Image\n"
    "    Invisible\n      Text or Image [Key 1]\n      Text or Image [Key 2]\n      Patchwork\n"
    "      [DCT - Frequency]\n      Sealed File...\n      Robust [Blind]...\n"
    "  Rea&d Watermark\n    Text or Image [Key 1]\n    Text or Image [Key 2]\n    Patchwork\n"
    "    [DCT - Frequency]\n    Sealed File...\n    Robust [Blind]...\n"
    "  &PSNR\n  Add Uniform N&oise\n  -\n  Ro&bustness Report...\n  Steg&analysis...\n  "
    "Cata&logue\n"
    "&Window\n  &New Window\n  &Cascade\n  &Tile\n  &Arrange Icons\n  C&lose All\n"
    "Ser&ver\n  &FTP upload\n"
    "&Help\n  &About ...\n  &Technical Details\n";

// The settings were emptied in SetUp, so the first comparison can expect the bare "Recent File"
// placeholder.
TEST_F(DesktopTest, MenusFollowTheActiveWindow) {
  EXPECT_FALSE(window().ShowsDocumentMenu());
  EXPECT_EQ(MenuBarText(window().menuBar()), kMenu128);

  std::string path = MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3));
  app_->OpenDocumentFile(QString::fromStdString(path));
  Settle();
  EXPECT_TRUE(window().ShowsDocumentMenu());
  // The opened file has taken the recent-file placeholder's place.
  auto with_recent = [&path](std::string menu) {
    // 14 is the length of "  Recent File\n": two spaces, eleven characters and the line break. The
    // menu is taken by value, so the constants stay as they are. If the placeholder were renamed,
    // find() would give npos and replace() would throw.
    return menu.replace(menu.find("  Recent File\n"), 14, "  &1 " + path + "\n");
  };
  EXPECT_EQ(MenuBarText(window().menuBar()), with_recent(kMenu129));

  app_->CloseDocument(*app_->Documents().front());
  Settle();
  // The recent entry outlives its document: it was added while menu 129 was up and must also
  // appear in menu 128 after the close.
  EXPECT_EQ(MenuBarText(window().menuBar()), with_recent(kMenu128));
}

TEST_F(DesktopTest, ImageInformationKeepsItsCheckMark) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  QAction* info = nullptr;
  // Several actions may carry this command; the loop keeps the last checkable one.
  for (QAction* a : window().findChildren<QAction*>())
    if (a->data().toInt() == kCmdImageInformation && a->isCheckable()) info = a;
  ASSERT_NE(info, nullptr);
  // Triggering a checkable action normally flips it, and this one starts ticked. The check below
  // therefore holds only if the command puts the tick back.
  info->trigger();
  EXPECT_TRUE(info->isChecked());
}

TEST_F(DesktopTest, WithoutAnImageOnlyFrameAndApplicationButtonsWork) {
  // These commands need a document, so their buttons must exist and yet be disabled while none is
  // open.
  for (int command : {kCmdFileSave, kCmdFilePrint, kCmdEditUndo, kCmdImageInformation, kCmdRgbView,
                      kCmdRotate, kCmdGamma, kCmdNegative}) {
    ASSERT_NE(window().toolBarAction(command), nullptr) << command;
    EXPECT_FALSE(window().toolBarAction(command)->isEnabled()) << command;
  }
  for (int command :
       {kCmdFileNew, kCmdFileOpen, kCmdReadText, kCmdAppAbout, kCmdTechnicalDetails}) {
    ASSERT_NE(window().toolBarAction(command), nullptr) << command;
    EXPECT_TRUE(window().toolBarAction(command)->isEnabled()) << command;
  }
  // With an image the document's buttons come alive.
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  for (int command : {kCmdFileSave, kCmdFilePrint, kCmdEditUndo, kCmdImageInformation})
    EXPECT_TRUE(window().toolBarAction(command)->isEnabled()) << command;
}

TEST_F(DesktopTest, CutCopyPasteAreAlwaysDisabled) {
  auto check = [this](const char* when) {
    // The count keeps the test from passing when the search finds nothing. The total of 12 must be
    // the same with and without an image, so the entries of menu 129 have to exist before a
    // document is opened.
    int seen = 0;
    for (QAction* a : window().findChildren<QAction*>()) {
      int command = a->data().toInt();
      if (command == kCmdEditCut || command == kCmdEditCopy || command == kCmdEditPaste) {
        ++seen;
        EXPECT_FALSE(a->isEnabled()) << when << " " << a->text().toStdString();
      }
    }
    // Menu 129 items, toolbar buttons and the six accelerators.
    EXPECT_EQ(seen, 3 + 3 + 6) << when;
  };
  check("without an image");
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  check("with an image");
}

TEST_F(DesktopTest, ToolTipsOnlyWhereTheStringTableHasThem) {
  EXPECT_EQ(window().toolBarAction(kCmdFileNew)->toolTip(), "New");
  EXPECT_EQ(window().toolBarAction(kCmdEditUndo)->toolTip(), "Undo");
  // QAction::toolTip() falls back to the action's text when no tip is set, so an empty string
  // cannot be expected here. The button's missing tip is read from the noToolTip property instead.
  EXPECT_TRUE(window().toolBarAction(kCmdGamma)->property("noToolTip").toBool());
  EXPECT_TRUE(window().toolBarAction(kCmdTechnicalDetails)->property("noToolTip").toBool());
  EXPECT_EQ(window().toolBarAction(kCmdGamma)->statusTip(), "Gamma Correction");
}

TEST_F(DesktopTest, StatusBarShowsPromptsAndReady) {
  // An empty status tip is what Qt sends when the pointer leaves an item, and the pane must answer
  // it with "Ready". sendEvent() delivers at once, so the text can be read without Settle().
  QStatusTipEvent idle(QString{});
  QApplication::sendEvent(&window(), &idle);
  EXPECT_EQ(window().messagePane()->text(), "Ready");
  // The tip is sent to the toolbar, not the window, so it has to travel up to the main window
  // before the pane changes.
  window().toolBarAction(kCmdReadText)->showStatusText(window().toolBar());
  EXPECT_EQ(window().messagePane()->text(), "Read a text document");
  QStatusTipEvent clear(QString{});
  QApplication::sendEvent(&window(), &clear);
  EXPECT_EQ(window().messagePane()->text(), "Ready");
}

// The fixture's default driver closes each dialog with Cancel and records its caption. Three equal
// captions thus show that the toolbar, the frame's command and the document's own command each
// opened the window once.
TEST_F(DesktopTest, TechnicalDetailsFromBothMenusAndTheToolbar) {
  window().toolBarAction(kCmdTechnicalDetails)->trigger();
  window().OnCommand(kCmdTechnicalDetails);  // menu 128
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  window().OnCommand(kCmdDocTechnicalDetails);  // menu 129
  EXPECT_EQ(modal_captions_, (std::vector<std::string>{"Technical Details", "Technical Details",
                                                       "Technical Details"}));
}

TEST_F(DesktopTest, BatchWatermarkingOnlyInMenu128) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  // Compares the top-level titles, where menu 128 has "&Watermarking" as the parent of the batch
  // entry. The "&Watermarking Panel" entry under View is not looked at.
  for (QAction* top : window().menuBar()->actions()) EXPECT_NE(top->text(), "&Watermarking");
}

}  // namespace
}  // namespace lorvessan::testing
