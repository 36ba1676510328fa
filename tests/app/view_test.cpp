// Image windows: the quick-command window acting on the active image, Pixel Info, the shortcut
// menu, New Window, the frame fitted to the image and drop to open.
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "desktop_fixture.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

// A left click at a point of the view (QTest takes the point 0,0 for the widget's centre).
void Click(ImageView* view, QPoint at) {
  // The press lists the left button among those held, while the release lists none, since that
  // argument is the state after the event.
  QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once, so the view's direct response can be checked as soon as Click
  // returns.
  QApplication::sendEvent(view->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &release);
}

// A missing window or control gives "<missing>", so a comparison fails with readable text and no
// null pointer is followed.
QString Field(DialogWidget* w, int control) {
  auto* edit = w ? w->findChild<QLineEdit*>(QString::number(control)) : nullptr;
  return edit ? edit->text() : QString("<missing>");
}

TEST_F(DesktopTest, QuickButtonActsOnTheActiveImage) {
  COstrelDoc* a = app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("a.bmp", 300, 200, MakeRgb(200, 0, 0))));
  // Taken before the second file is opened, because ActiveFrame then returns the other window.
  CChildFrame* frame_a = ActiveFrame();
  COstrelDoc* b = app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("b.bmp", 300, 200, MakeRgb(0, 0, 200))));
  Settle();
  ASSERT_NE(a, b);
  ASSERT_EQ(&ActiveFrame()->document(), b);

  // "Thumb" in the window that the first document created still acts on the active one.
  DialogWidget* quick_a = app_->host().ModelessWidget(*a->GetQuickMenu());
  ASSERT_NE(quick_a, nullptr);
  auto* thumb = quick_a->findChild<QPushButton*>(QString::number(kCmdThumbnail));
  ASSERT_NE(thumb, nullptr);
  thumb->click();
  // The button belongs to a's window, yet a keeps its width of 300 and b, the active image,
  // shrinks.
  EXPECT_EQ(a->m_width, 300u);
  EXPECT_LE(b->m_width, 150u);

  // The reverse case: a is made active and the button in b's window is pressed, so now a must
  // shrink.
  window().mdiArea()->setActiveSubWindow(frame_a);
  DialogWidget* quick_b = app_->host().ModelessWidget(*b->GetQuickMenu());
  quick_b->findChild<QPushButton*>(QString::number(kCmdThumbnail))->click();
  EXPECT_LE(a->m_width, 150u);
}

// Each image window has its own Pixel Info, but only the active window's is shown.
TEST_F(DesktopTest, OnlyTheActiveImagesPixelInfoIsShown) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  CChildFrame* frame_a = ActiveFrame();
  // The first click in a view is what opens its Pixel Info, so both views are clicked.
  Click(frame_a->view(), QPoint(1, 1));
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("b.bmp", 20, 10, MakeRgb(4, 5, 6))));
  Settle();
  CChildFrame* frame_b = ActiveFrame();
  Click(frame_b->view(), QPoint(2, 2));
  Settle();
  // A window that was not created and one that is hidden both count as not shown.
  auto shown = [this](CChildFrame* f) {
    DialogWidget* w = app_->host().ModelessWidget(f->view()->PixelInfo());
    return w && w->isVisible();
  };
  EXPECT_FALSE(shown(frame_a));
  EXPECT_TRUE(shown(frame_b));
  window().mdiArea()->setActiveSubWindow(frame_a);
  Settle();
  // No new click is made here: activating the frame is enough to bring its window back.
  EXPECT_TRUE(shown(frame_a));
  EXPECT_FALSE(shown(frame_b));
}

// The watermarking panel takes as many rows as the screen's width needs, never a width beyond it.
TEST_F(DesktopTest, TheWatermarkingPanelFitsTheScreensWidth) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  DialogWidget* panel = app_->host().ModelessWidget(*ActiveFrame()->document().GetQuickMenu());
  ASSERT_NE(panel, nullptr);
  // The frame geometry includes the window's border, so the whole window has to fit the usable
  // part of the screen.
  EXPECT_LE(panel->frameGeometry().width(),
            QGuiApplication::primaryScreen()->availableGeometry().width());
}

// A command that changed the picture says so in the status line; one that did not leaves it.
TEST_F(DesktopTest, TheStatusLineSaysACommandChangedThePicture) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  const QString before = window().messagePane()->text();
  // This command only shows facts about the picture, so the text must stay as it was.
  window().OnCommand(kCmdImageInformation);
  EXPECT_EQ(window().messagePane()->text(), before);
  // Comes last, because it replaces the text that the check above compares with.
  window().OnCommand(kCmdNegative);
  EXPECT_TRUE(window().messagePane()->text().endsWith(": done."))
      << window().messagePane()->text().toStdString();
}

TEST_F(DesktopTest, PixelInfoShowsTheTopLeftPixel) {
  // The top row is (10, 20, 30) at the first column; the bottom row differs.
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("p.bmp", 40, 30, [](int x, int y) {
    // Every other pixel carries its column in red and its row in blue, so a reading tells where it
    // was taken. If the rows were upside down, a click at 0,0 would give blue 29 and not 30.
    return y == 0 && x == 0 ? MakeRgb(10, 20, 30) : MakeRgb(uint8_t(x), 99, uint8_t(y));
  })));
  Settle();
  ImageView* view = ActiveFrame()->view();
  ASSERT_TRUE(view->HasImage());

  // Moving before any click leaves the window closed.
  QTest::mouseMove(view->viewport(), QPoint(5, 5));
  EXPECT_FALSE(view->PixelInfo().m_opened);
  EXPECT_EQ(app_->host().ModelessWidget(view->PixelInfo()), nullptr);

  // The click both opens the window and fills it with the pixel under the pointer.
  Click(view, QPoint(0, 0));
  DialogWidget* first = app_->host().ModelessWidget(view->PixelInfo());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), "Pixel Info");
  EXPECT_EQ(Field(first, pixelcolor::kRedControl), "10");
  EXPECT_EQ(Field(first, pixelcolor::kGreenControl), "20");
  EXPECT_EQ(Field(first, pixelcolor::kBlueControl), "30");
  EXPECT_EQ(Field(first, pixelcolor::kXControl), "0");
  EXPECT_EQ(Field(first, pixelcolor::kYControl), "0");

  // Once opened, moves update it, also after the person closed it.
  first->close();
  // Column 7 of the last row, 29, where the bitmap holds red 7 and blue 29. No button is held, so
  // this is a plain move.
  QMouseEvent move(QEvent::MouseMove, QPointF(7, 29), QPointF(7, 29), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
  EXPECT_EQ(view->PixelInfo().m_x, 7);
  EXPECT_EQ(view->PixelInfo().m_y, 29);
  EXPECT_EQ(view->PixelInfo().m_red, 7);
  EXPECT_EQ(view->PixelInfo().m_blue, 29);
  // The closed window is still read here, so closing it must not destroy the widget.
  EXPECT_EQ(Field(first, pixelcolor::kXControl), "7");

  // A second click brings a fresh window.
  pixelcolor* model = &view->PixelInfo();
  Click(view, QPoint(1, 1));
  EXPECT_NE(&view->PixelInfo(), model);
  DialogWidget* second = app_->host().ModelessWidget(view->PixelInfo());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(Field(second, pixelcolor::kXControl), "1");
}

TEST_F(DesktopTest, PixelPositionsIncludeTheScrollOffset) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap(
      "big.bmp", 3000, 2500, [](int x, int y) { return MakeRgb(uint8_t(x), uint8_t(y), 0); })));
  Settle();
  ImageView* view = ActiveFrame()->view();
  // The frame cannot grow past the client area, so the view scrolls.
  ASSERT_GT(view->horizontalScrollBar()->maximum(), 0);
  // With the view scrolled by 100 and 50, a click at 3,4 falls on the image's pixel 103,54. Red
  // and green hold the column and row, and both values are below 256, so they do not wrap.
  view->horizontalScrollBar()->setValue(100);
  view->verticalScrollBar()->setValue(50);
  Click(view, QPoint(3, 4));
  EXPECT_EQ(view->PixelInfo().m_x, 103);
  EXPECT_EQ(view->PixelInfo().m_y, 54);
  EXPECT_EQ(view->PixelInfo().m_red, 103);
  EXPECT_EQ(view->PixelInfo().m_green, 54);
}

TEST_F(DesktopTest, ShortcutMenuSendsItsCommands) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  ImageView* view = ActiveFrame()->view();
  // Built without a parent, so the test owns the menu and has to delete it.
  std::unique_ptr<QMenu> menu(view->BuildShortcutMenu(nullptr));
  std::vector<std::string> texts;
  for (QAction* a : menu->actions())
    texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Undo", "-", "Save as..", "Bitmap", "GIF", "TIFF",
                                             "JPEG", "PNG", "JPEG-2000", "-", "RGB View", "-",
                                             "Image Information"}));
  // Index 2 is "Save as..", a heading over the formats and not a command.
  EXPECT_FALSE(menu->actions()[2]->isEnabled());

  // Take the view out of the routing, so only the sending is observed.
  QObject::disconnect(view, &ImageView::commandChosen, nullptr, nullptr);
  // The spy is itself a connection, so it is attached after the disconnect, which would otherwise
  // remove it too.
  QSignalSpy spy(view, &ImageView::commandChosen);
  for (QAction* a : menu->actions()) {
    // Separators are skipped, and so is the heading, whose data gives 0 as its command.
    if (a->isSeparator() || a->data().toInt() == 0) continue;
    // Each item is enabled exactly when the routing reaches a handler.
    EXPECT_EQ(a->isEnabled(), window().CanHandle(a->data().toInt())) << a->text().toStdString();
    // A disabled action ignores trigger, so each is enabled to see the id it sends. This follows
    // the check above, which needs the original state.
    a->setEnabled(true);
    a->trigger();
  }
  std::vector<int> sent;
  for (const QList<QVariant>& args : spy) sent.push_back(args[0].toInt());
  // Nine ids in menu order: 13 entries less three separators and the heading.
  EXPECT_EQ(sent,
            (std::vector<int>{57643, 57604, 32811, 32819, 32816, 32817, 32823, 32831, 32771}));
}

TEST_F(DesktopTest, ShortcutMenuCommandsReachTheDocument) {
  COstrelDoc* doc =
      app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  ImageView* view = ActiveFrame()->view();
  // Remembered to show that the command creates a new panel; only the address is compared later.
  ImInfo* panel = doc->GetInfoPanel();
  std::unique_ptr<QMenu> menu(view->BuildShortcutMenu(nullptr));
  menu->actions().back()->trigger();  // "Image Information" replaces the panel
  EXPECT_NE(doc->GetInfoPanel(), panel);
  DialogWidget* shown = app_->host().ModelessWidget(*doc->GetInfoPanel());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Field(shown, ImInfo::kWidthControl), "20");
}

TEST_F(DesktopTest, InfoPanelShowsTheImageFacts) {
  COstrelDoc* doc = app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("i.bmp", 100, 100, MakeRgb(5, 5, 5))));
  DialogWidget* panel = app_->host().ModelessWidget(*doc->GetInfoPanel());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), "Image Information");
  EXPECT_EQ(Field(panel, ImInfo::kFilePathControl).toStdString(), temp_.File("i.bmp"));
  EXPECT_EQ(Field(panel, ImInfo::kWidthControl), "100");
  EXPECT_EQ(Field(panel, ImInfo::kHeightControl), "100");
  // 100 x 100 pixels of 3 bytes make 30000. Rows of 300 bytes are a multiple of four and need no
  // padding, and the other 40 bytes are the size of a bitmap info header.
  EXPECT_EQ(Field(panel, ImInfo::kMemorySizeControl), "30040");
  EXPECT_EQ(Field(panel, ImInfo::kBitsPerPixelControl), "24");
  EXPECT_EQ(Field(panel, ImInfo::kColorTypeControl), "RGB");

  // A new document has no image, and its panel must still open with texts of its own for the path
  // and colours.
  COstrelDoc* empty = app_->OnFileNew();
  DialogWidget* fresh = app_->host().ModelessWidget(*empty->GetInfoPanel());
  EXPECT_EQ(Field(fresh, ImInfo::kFilePathControl), "New File");
  EXPECT_EQ(Field(fresh, ImInfo::kWidthControl), "0");
  EXPECT_EQ(Field(fresh, ImInfo::kColorTypeControl), "No colors found");
}

TEST_F(DesktopTest, FrameFitsTheImageAndFollowsItsSize) {
  COstrelDoc* doc = app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("f.bmp", 300, 200, MakeRgb(9, 9, 9))));
  Settle();
  ImageView* view = ActiveFrame()->view();
  // The viewport, not the frame, has the image's exact size, so nothing is cut off or left over.
  EXPECT_EQ(view->viewport()->size(), QSize(300, 200));
  window().OnCommand(kCmdThumbnail);
  Settle();
  // The new size is read from the document, so the test does not depend on how large a thumbnail
  // is.
  EXPECT_EQ(view->viewport()->size(), QSize(int(doc->m_width), int(doc->m_height)));
}

TEST_F(DesktopTest, NewWindowShowsTheSameDocumentAndClosingBothEndsIt) {
  COstrelDoc* doc =
      app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("w.bmp", 30, 20, MakeRgb(9, 9, 9))));
  Settle();
  window().OnCommand(kCmdWindowNew);
  Settle();
  std::vector<CChildFrame*> frames = app_->FramesOf(*doc);
  ASSERT_EQ(frames.size(), 2u);
  // The numbers appear only while the document has more than one window; after one is closed the
  // title is plain "w.bmp" again.
  EXPECT_EQ(frames[0]->windowTitle(), "w.bmp:1");
  EXPECT_EQ(frames[1]->windowTitle(), "w.bmp:2");
  EXPECT_EQ(window().windowTitle(), "Lorvessan - w.bmp:2");
  EXPECT_EQ(doc->Views().size(), 2u);
  frames[1]->close();
  Settle();
  // Closing one of two windows must leave the document open, and doc is still used on the next
  // line.
  ASSERT_EQ(app_->Documents().size(), 1u);
  EXPECT_EQ(app_->FramesOf(*doc).front()->windowTitle(), "w.bmp");
  // This closes the last window and ends the document, so doc must not be used from here on.
  window().OnCommand(kCmdFileClose);
  Settle();
  EXPECT_TRUE(app_->Documents().empty());
}

// A window made by New holds no picture: the picture commands are greyed, not silently idle.
TEST_F(DesktopTest, ANewEmptyWindowGreysThePictureCommands) {
  window().OnCommand(kCmdFileNew);
  Settle();
  ASSERT_NE(ActiveFrame(), nullptr);
  for (int command : {kCmdNegative, kCmdLsbKey1Embed, kCmdPsnr, kCmdFileSave, kCmdEditUndo})
    EXPECT_FALSE(window().CanHandle(command)) << command;
  // Opening needs no picture. It also shows that CanHandle does not simply refuse everything here.
  EXPECT_TRUE(window().CanHandle(kCmdFileOpen));
}

TEST_F(DesktopTest, PrintingPutsTheImageOnOnePage) {
  app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("print.bmp", 60, 40, MakeRgb(200, 10, 10))));
  Settle();
  QPrinter printer(QPrinter::HighResolution);
  // PDF output to a file works without a printer being installed.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(temp_.File("out.pdf")));
  ActiveFrame()->view()->Print(printer);
  std::string pdf = ReadFileBytes(temp_.File("out.pdf"));
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // One page only.
  size_t pages = 0;
  // The line break in the search text keeps "/Type /Pages", the entry for the page tree, from
  // being counted.
  for (size_t at = pdf.find("/Type /Page\n"); at != std::string::npos;
       at = pdf.find("/Type /Page\n", at + 1))
    ++pages;
  EXPECT_EQ(pages, 1u);
}

// A picture prints at its own size on paper (96 dpi when the file says none), centred, and a
// picture larger than the page is shrunk to fit it.
TEST(PrintPlacement, OwnSizeCentredOrShrunkToThePage) {
  // The page is 10200 x 13800 dots at 1200 dpi. In the first case 96 pixels at 96 dpi are one
  // inch, or 1200 dots, so the left edge is (10200 - 1200) / 2 = 4500 and the top (13800 - 600) /
  // 2 = 6600. In the last, 120000 x 60000 dots are scaled to the page's width, giving 10200 x 5100
  // with the top at (13800 - 5100) / 2 = 4350.
  struct Case {
    const char* name;
    QSize pixels;
    double dpi;
    QRectF place;
  } cases[] = {
      {"96 dpi on a 1200 dpi page", {96, 48}, 96, {4500, 6600, 1200, 600}},
      {"300 dpi", {600, 300}, 300, {3900, 6300, 2400, 1200}},
      {"larger than the page", {9600, 4800}, 96, {0, 4350, 10200, 5100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintPlacement(c.pixels, c.dpi, 1200, QSizeF(10200, 13800)), c.place) << c.name;
  // An empty picture gives an empty place, whatever the page.
  EXPECT_TRUE(PrintPlacement(QSize(), 96, 1200, QSizeF(100, 100)).isEmpty());
}

TEST_F(DesktopTest, AcceleratorsSendTheirCommands) {
  COstrelDoc* doc = app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("k.bmp", 300, 200, MakeRgb(1, 2, 3))));
  Settle();
  // Gives Undo something to take back; the width returning to 300 shows that the key reached the
  // command.
  window().OnCommand(kCmdThumbnail);
  ASSERT_LE(doc->m_width, 150u);
  // The panels opened with the image may have taken the activation on this platform.
  QApplication::setActiveWindow(&window());
  ASSERT_EQ(QApplication::activeWindow(), &window());
  QTest::keyClick(&window(), Qt::Key_Z, Qt::ControlModifier);  // Undo
  EXPECT_EQ(doc->m_width, 300u);
  // The first Undo has used up the change, so another is made for the second shortcut.
  window().OnCommand(kCmdThumbnail);
  QTest::keyClick(&window(), Qt::Key_Backspace, Qt::AltModifier);  // Undo again
  EXPECT_EQ(doc->m_width, 300u);
}

TEST_F(DesktopTest, WindowMenuListsTheWindowsAndArrangesThem) {
  // With no image window open there is nothing to arrange or duplicate, so these commands must be
  // off.
  for (int command : {kCmdWindowCascade, kCmdWindowTile, kCmdWindowArrange, kCmdWindowNew})
    EXPECT_FALSE(window().CanHandle(command)) << command;
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("w1.bmp", 30, 20, MakeRgb(1, 1, 1))));
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("w2.bmp", 30, 20, MakeRgb(2, 2, 2))));
  Settle();
  for (int command : {kCmdWindowCascade, kCmdWindowTile, kCmdWindowArrange, kCmdWindowNew})
    EXPECT_TRUE(window().CanHandle(command)) << command;

  QMenu* window_menu = nullptr;
  for (QAction* top : window().menuBar()->actions())
    if (top->text() == "&Window") window_menu = top->menu();
  ASSERT_NE(window_menu, nullptr);
  // The window entries are filled in when the menu is about to show. The menu is never opened
  // here, so the signal is sent by hand.
  emit window_menu->aboutToShow();
  QStringList entries;
  // Only the window entries are checkable, which separates them from the commands; the checked one
  // is the active window, here the last opened.
  for (QAction* a : window_menu->actions())
    if (a->isCheckable()) entries << a->text() + (a->isChecked() ? " *" : "");
  EXPECT_EQ(entries, (QStringList{"&1 w1.bmp", "&2 w2.bmp *"}));

  window().OnCommand(kCmdWindowTile);
  Settle();
  QList<QMdiSubWindow*> windows = window().mdiArea()->subWindowList();
  // Tiled windows do not overlap, whereas cascaded ones would.
  EXPECT_FALSE(windows[0]->geometry().intersects(windows[1]->geometry()));
}

TEST_F(DesktopTest, DroppedFilesOpenEachInItsOwnWindow) {
  auto* mime = new QMimeData;
  mime->setUrls(
      {QUrl::fromLocalFile(QString::fromStdString(MakeBitmap("d1.bmp", 10, 10, MakeRgb(1, 1, 1)))),
       QUrl::fromLocalFile(
           QString::fromStdString(MakeBitmap("d2.bmp", 10, 10, MakeRgb(2, 2, 2))))});
  // Qt hands a drop only to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window(), &enter);
  // Stops here if the drag is refused, since the drop would then prove nothing.
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window(), &drop);
  // The events do not take ownership of the data, so it is deleted here, after both have been
  // handled.
  delete mime;
  Settle();
  EXPECT_EQ(app_->Documents().size(), 2u);
  EXPECT_EQ(window().mdiArea()->subWindowList().size(), 2);
}

TEST_F(DesktopTest, SaveAsBmpWritesIntoTheChosenFolder) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("s.bmp", 10, 10, MakeRgb(1, 1, 1))));
  std::filesystem::create_directory(temp_.path() / "out");
  std::vector<std::string> filters;
  app_->host().SetSaveChooserForTesting([&](const FileDialogOptions& o) {
    // One entry is expected at the end, so the chooser must be asked exactly once.
    filters.push_back(o.filter);
    EXPECT_TRUE(o.overwrite_prompt);
    return std::optional<std::string>(temp_.File("out/copy"));
  });
  ScopedCurrentDir keep(temp_.path());
  window().OnCommand(kCmdFileSaveAsBmp);
  EXPECT_EQ(filters, std::vector<std::string>{"Bitmap (*.bmp)|*.bmp||"});
  // The chooser returned "copy" without an ending; the save added ".bmp".
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "out/copy.bmp"));
  // Saving also makes the chosen folder the current directory of the process, so relative paths
  // mean something else afterwards.
  EXPECT_EQ(std::filesystem::current_path(), temp_.path() / "out");
}

}  // namespace
}  // namespace lorvessan::testing
