// The shell around the flows as a person meets it: keys from every window, the panels of the
// active image, dialogs that take typing at once, Save that never replaces a stranger's file,
// a file that cannot be opened, zoom, file names as the file system spells them, and the
// robustness report's Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>

#include "app/qt_host.h"
#include "desktop_fixture.h"
#include "document/pixelcolor.h"
#include "support/doc_fixture.h"
#include "support/test_images.h"
#include "ui/aboutdlg.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

COstrelDoc& Doc(CChildFrame* frame) { return frame->document(); }

DialogWidget* PanelOf(COstrelApp& app, Dialog* panel) {
  return panel ? app.host().ModelessWidget(*panel) : nullptr;
}

TEST_F(DesktopTest, KeysWorkFromAPanelAndThePanelButtonGivesThemBackToTheImage) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 40, 30, MakeRgb(10, 20, 30))));
  Settle();
  CChildFrame* frame = ActiveFrame();
  ASSERT_NE(frame, nullptr);
  DialogWidget* quick = PanelOf(*app_, Doc(frame).GetQuickMenu());
  ASSERT_NE(quick, nullptr);

  // A click on "Thumb" leaves the keyboard with the image window, not the panel.
  quick->activateWindow();
  // Activation is granted by the window system some time after it is requested. Without this wait
  // the click could arrive while another window is still active, and the focus check below would
  // prove nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(quick));
  quick->findChild<QPushButton*>(QString::number(kCmdThumbnail))->click();
  Settle();
  EXPECT_EQ(Doc(frame).m_width, 150u);
  // The focus must be on the image view itself, not merely off the panel, so that the next key
  // press goes to the image.
  EXPECT_EQ(QApplication::focusWidget(), frame->view());

  // Ctrl+Z typed while the panel is the active window still undoes.
  quick->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(quick));
  // The key is sent to the panel and not to the main window, so it tests that shortcuts reach the
  // image's commands from there. Undo takes the width from the thumbnail's 150 back to 40.
  QTest::keyClick(quick, Qt::Key_Z, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(Doc(frame).m_width, 40u);

  // Ctrl+W closes the active image window.
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  QTest::keyClick(&window(), Qt::Key_W, Qt::ControlModifier);
  Settle();
  EXPECT_TRUE(app_->Documents().empty());
}

TEST_F(DesktopTest, OnlyTheActiveImagesPanelsShowAndAClosedOneComesBackFromView) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  CChildFrame* first = ActiveFrame();
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("b.bmp", 20, 10, MakeRgb(4, 5, 6))));
  Settle();
  CChildFrame* second = ActiveFrame();
  ASSERT_NE(first, second);
  auto shown = [this](CChildFrame* frame) {
    DialogWidget* info = PanelOf(*app_, Doc(frame).GetInfoPanel());
    DialogWidget* quick = PanelOf(*app_, Doc(frame).GetQuickMenu());
    return std::make_pair(info && info->isVisible(), quick && quick->isVisible());
  };
  EXPECT_EQ(shown(second), std::make_pair(true, true));
  EXPECT_EQ(shown(first), std::make_pair(false, false));

  window().mdiArea()->setActiveSubWindow(first);
  Settle();
  EXPECT_EQ(shown(first), std::make_pair(true, true));
  EXPECT_EQ(shown(second), std::make_pair(false, false));

  // Closed by the person, the panel stays closed when its image is active again...
  PanelOf(*app_, Doc(first).GetQuickMenu())->reject();
  window().mdiArea()->setActiveSubWindow(second);
  window().mdiArea()->setActiveSubWindow(first);
  Settle();
  EXPECT_EQ(shown(first), std::make_pair(true, false));
  // ...until View brings it back.
  ASSERT_NE(MenuAction(window().menuBar()->actions(), kCmdViewQuickPanel), nullptr);
  window().OnCommand(kCmdViewQuickPanel);
  Settle();
  EXPECT_EQ(shown(first), std::make_pair(true, true));

  // A panel pushed off the screen comes back inside it when its image is active again.
  DialogWidget* info = PanelOf(*app_, Doc(first).GetInfoPanel());
  info->move(-3000, 9000);
  window().mdiArea()->setActiveSubWindow(second);
  window().mdiArea()->setActiveSubWindow(first);
  Settle();
  EXPECT_TRUE(info->screen()->availableGeometry().contains(info->frameGeometry()))
      << info->x() << "," << info->y();

  // Window > Close All.
  window().OnCommand(kCmdWindowCloseAll);
  Settle();
  EXPECT_TRUE(app_->Documents().empty());
}

TEST_F(DesktopTest, TextDialogTakesTypingAtOnceAndRefusesAnEmptyText) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 200, 60, MakeRgb(0, 0, 0))));
  Settle();
  // Held as a separate image, taken before the command, so that the comparison at the end can tell
  // whether the stamp changed any pixel.
  const Image before = *Doc(ActiveFrame()).GetImage();
  int refused_shows = 0;
  modal_ = [&](DialogWidget& w) {
    auto* text = w.findChild<QLineEdit*>("1002");
    EXPECT_EQ(w.focusWidget(), text);
    // A missing control ends the dialog with Cancel, so the test fails on the expectation and does
    // not crash or hang. The int casts give all returns of the lambda one type, which its deduced
    // return type requires.
    if (!text) return int(kIdCancel);
    // OK with nothing typed is refused and the dialog stays.
    QPushButton* ok = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>())
      if (b->text() == "OK") ok = b;
    EXPECT_NE(ok, nullptr);
    if (!ok) return int(kIdCancel);
    ok->click();
    // Still visible after OK means the empty text was refused. The same button is pressed again
    // after "Hi" is typed, and this time it closes the dialog.
    if (w.isVisible()) ++refused_shows;
    QTest::keyClicks(text, "Hi");
    ok->click();
    return w.result();
  };
  window().OnCommand(kCmdVisibleText);
  EXPECT_EQ(refused_shows, 1);
  // Comparing the whole list proves that the refusal spoke once and the accepted text caused no
  // message.
  EXPECT_EQ(messages_, std::vector<std::string>{"Please enter the text to stamp."});
  EXPECT_FALSE(SamePixels(*Doc(ActiveFrame()).GetImage(), before));
}

TEST_F(DesktopTest, EveryFieldATypistReachesHasANameAScreenReaderReads) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 64, 64, MakeRgb(90, 90, 90))));
  Settle();
  std::vector<std::string> unnamed;
  modal_ = [&](DialogWidget& w) {
    for (QWidget* field : w.findChildren<QWidget*>()) {
      auto* line = qobject_cast<QLineEdit*>(field);
      auto* text = qobject_cast<QPlainTextEdit*>(field);
      const bool typed = (line && !line->isReadOnly()) || (text && !text->isReadOnly());
      if (typed && field->accessibleName().isEmpty())
        unnamed.push_back(w.windowTitle().toStdString() + " " + field->objectName().toStdString());
    }
    return int(kIdCancel);
  };
  for (int command : {kCmdVisibleText, kCmdLsbKey1Embed, kCmdPatchworkEmbed, kCmdDctEmbed,
                      kCmdGamma, kCmdRotate, kCmdUniformNoise, kCmdAppAbout})
    window().OnCommand(command);
  EXPECT_GE(modal_captions_.size(), 6u);
  EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed);
  // The text dialog's label leads the keyboard to its field.
  modal_ = [](DialogWidget& w) {
    QLabel* label = nullptr;
    for (QLabel* l : w.findChildren<QLabel*>())
      if (l->text().startsWith("Enter text")) label = l;
    EXPECT_TRUE(label && label->buddy() == w.findChild<QLineEdit*>("1002"));
    return int(kIdCancel);
  };
  window().OnCommand(kCmdVisibleText);
}

TEST_F(DesktopTest, SaveAsksBeforeReplacingAnotherFileAndSaysWhereItWrote) {
  const std::string opened = MakeBitmap("photo.bmp", 20, 10, MakeRgb(1, 2, 3));
  app_->OpenDocumentFile(QString::fromStdString(opened));
  Settle();
  // Save writes into the current folder, where another picture of that name is waiting.
  const std::filesystem::path elsewhere = temp_.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const std::string stranger = (elsewhere / "photo.bmp").string();
  WriteFileBytes(stranger, "somebody else's picture");
  // Save resolves the bare name against the process's current folder, so changing it makes
  // "photo.bmp" meet the other file and not the one that was opened.
  std::filesystem::current_path(elsewhere);

  std::vector<int> answers = {kIdNo, kIdYes};
  std::vector<std::string> questions;
  // Gives the prepared answers in order, No and then Yes, and OK once they run out. Every message
  // text is kept, so the length of questions also counts any message that was not expected.
  app_->host().SetMessageAnswerForTesting([&](const QtHost::MessageRecord& m) {
    questions.push_back(m.text);
    int answer = answers.empty() ? int(kIdOk) : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return answer;
  });
  window().OnCommand(kCmdFileSave);
  // After No the file must still hold its old bytes, not a truncated or half-written image.
  EXPECT_EQ(ReadFileBytes(stranger), "somebody else's picture");
  window().OnCommand(kCmdFileSave);
  EXPECT_NE(ReadFileBytes(stranger), "somebody else's picture");
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_NE(questions[0].find(stranger), std::string::npos) << questions[0];
  // Success is reported in the status bar with the full path. A message box would have raised the
  // count of questions above two.
  EXPECT_EQ(window().messagePane()->text().toStdString(), "Saved to " + stranger);
  // The document's own earlier save is replaced without a question.
  window().OnCommand(kCmdFileSave);
  // The third Save goes to the same path, which now holds this document's own picture, so the
  // count stays at two.
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(DesktopTest, AFileThatCannotBeDecodedOpensNoWindowAndSaysWhy) {
  WriteFileBytes(temp_.File("junk.bmp"), "not an image at all");
  EXPECT_EQ(app_->OpenDocumentFile(QString::fromStdString(temp_.File("junk.bmp"))), nullptr);
  Settle();
  // Both the document list and the subwindows are checked, so a failed open may leave behind
  // neither a document without a window nor an empty window.
  EXPECT_TRUE(app_->Documents().empty());
  EXPECT_TRUE(window().mdiArea()->subWindowList().isEmpty());
  ASSERT_EQ(messages_.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
  // next line asks for more text after the prefix, which leaves the decoder's wording of the
  // reason open.
  EXPECT_EQ(messages_[0].rfind("Cannot open 'junk.bmp': ", 0), 0u) << messages_[0];
  EXPECT_GT(messages_[0].size(), std::string("Cannot open 'junk.bmp': ").size());
}

TEST_F(DesktopTest, ZoomStepsFitsAndMapsPixelInfoThroughIt) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap(
      "z.bmp", 40, 20, [](int x, int y) { return MakeRgb(uint8_t(x), uint8_t(y), 0); })));
  Settle();
  ImageView* view = ActiveFrame()->view();
  const double ratio = view->devicePixelRatioF();
  EXPECT_EQ(view->Extent(), QSize(int(std::ceil(40 / ratio)), int(std::ceil(20 / ratio))));
  window().OnCommand(kCmdViewZoomIn);
  window().OnCommand(kCmdViewZoomIn);
  EXPECT_EQ(view->Zoom(), 2.0);
  EXPECT_EQ(view->Extent(), QSize(int(std::ceil(80 / ratio)), int(std::ceil(40 / ratio))));

  // A click at widget pixel (20, 10) at twice the size reads image pixel (10, 5) / ratio.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  Settle();
  const QPoint expected = view->ImagePointAt(QPoint(20, 10));
  EXPECT_EQ(expected, QPoint(int(20 * ratio / 2), int(10 * ratio / 2)));
  EXPECT_EQ(view->PixelInfo().m_x, expected.x());
  EXPECT_EQ(view->PixelInfo().m_red, expected.x());

  // Ctrl with the wheel zooms too; Actual Size is one image pixel per device pixel.
  QWheelEvent wheel(QPointF(5, 5), view->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(view->Zoom(), 1.5);
  window().OnCommand(kCmdViewActualSize);
  EXPECT_EQ(view->Zoom(), 1.0);
  // Fit to Window fills the work area, growing a small picture as well as shrinking a large one.
  window().OnCommand(kCmdViewFitToWindow);
  Settle();
  EXPECT_GT(view->Zoom(), 1.0);
  EXPECT_TRUE(window().mdiArea()->viewport()->rect().contains(ActiveFrame()->geometry()));
  EXPECT_EQ(window().zoomPane()->text(), QString::number(std::lround(view->Zoom() * 100)) + "%");
}

TEST_F(DesktopTest, InformationPanelShowsTheFileNameAsTheFileSystemSpellsIt) {
  const std::string path =
      MakeBitmap("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.bmp", 8, 8, MakeRgb(1, 2, 3));  // "été €.bmp"
  app_->OpenDocumentFile(QString::fromUtf8(path.c_str()));
  Settle();
  DialogWidget* info = PanelOf(*app_, Doc(ActiveFrame()).GetInfoPanel());
  ASSERT_NE(info, nullptr);
  auto* field = info->findChild<QLineEdit*>(QString::number(ImInfo::kFilePathControl));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QString::fromUtf8(path.c_str()));
  EXPECT_TRUE(field->text().endsWith(QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.bmp")));
}

TEST_F(DesktopTest, AnImageLargerThanTheWorkAreaKeepsItsWholeFrameInside) {
  app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("big.bmp", 3000, 2500, MakeRgb(9, 9, 9))));
  Settle();
  CChildFrame* frame = ActiveFrame();
  frame->move(200, 150);
  frame->FitToImage();
  const QRect area(QPoint(0, 0), window().mdiArea()->viewport()->size());
  EXPECT_TRUE(area.contains(frame->geometry()))
      << frame->geometry().x() << "," << frame->geometry().y() << " " << frame->width() << "x"
      << frame->height();
}

TEST_F(DesktopTest, TheAboutStatusIsWideEnoughForItsTexts) {
  modal_ = [](DialogWidget& w) {
    auto* status = w.findChild<QLineEdit*>(QString::number(CAboutDlg::kIdcStatus));
    EXPECT_NE(status, nullptr);
    if (status) {
      EXPECT_GE(status->minimumWidth(),
                status->fontMetrics().horizontalAdvance("No comments or name.."));
    }
    return int(kIdOk);
  };
  window().OnCommand(kCmdAppAbout);
  EXPECT_EQ(modal_captions_.size(), 1u);
}

TEST_F(DesktopTest, RobustnessReportCancelStopsTheWorkAndShowsNoReport) {
  const Image photo = NoiseImage(1400, 1400, 24, 3, 0, 256);
  photo.Save(temp_.File("big.bmp"), kFormatBmp);
  app_->OpenDocumentFile(QString::fromStdString(temp_.File("big.bmp")));
  Settle();
  bool pressed = false;
  // Cancel as soon as the progress window offers it.
  QTimer poll;
  // A zero interval fires on each pass of the event loop. The report runs inside OnCommand, so
  // this works because the command lets events through while it is busy. The pressed flag limits
  // it to a single click.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "progress" || !w->isVisible()) continue;
      if (auto* cancel = w->findChild<QPushButton*>("cancel"); cancel && !pressed) {
        pressed = true;
        cancel->click();
      }
    }
  });
  // Must start before the command, which does not return until the work has ended or been
  // cancelled.
  poll.start(0);
  window().OnCommand(kCmdRobustnessReport);
  poll.stop();
  // Without this check the two below could pass simply because no progress window had appeared.
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(modal_captions_.empty());  // no report window
  EXPECT_TRUE(messages_.empty());
}

// A changed picture asks before its last window closes: Cancel keeps it, No closes it unsaved,
// Yes saves it as a bitmap first. An unchanged one, and Exit with none changed, ask nothing.
TEST_F(DesktopTest, ClosingAChangedPictureAsksToSaveIt) {
  struct Case {
    const char* name;
    int answer;
    bool stays_open;
    bool saved;
  } cases[] = {{"cancel", kIdCancel, true, false},
               {"no", kIdNo, false, false},
               {"yes", kIdYes, false, true}};
  for (const Case& c : cases) {
    const std::string name = std::string("changed-") + c.name;
    app_->OpenDocumentFile(
        QString::fromStdString(MakeBitmap(name + ".bmp", 20, 10, MakeRgb(1, 2, 3))));
    Settle();
    const std::string saved = temp_.File(name + ".bmp");
    std::filesystem::remove(saved);
    window().OnCommand(kCmdNegative);
    messages_.clear();
    message_answer_ = [&c](const std::string&) { return c.answer; };
    window().OnCommand(kCmdFileClose);
    Settle();
    ASSERT_EQ(messages_.size(), 1u) << c.name;
    EXPECT_NE(messages_[0].find("has changed"), std::string::npos) << c.name;
    EXPECT_EQ(window().ActiveChild() != nullptr, c.stays_open) << c.name;
    EXPECT_EQ(std::filesystem::exists(saved), c.saved) << c.name;
    message_answer_ = [](const std::string&) { return int(kIdNo); };
    window().OnCommand(kCmdWindowCloseAll);
    Settle();
  }
  message_answer_ = [](const std::string&) { return int(kIdOk); };
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("same.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  messages_.clear();
  window().OnCommand(kCmdFileClose);
  Settle();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(window().ActiveChild(), nullptr);
}

// Exit with a changed picture: Cancel keeps the program and the picture.
TEST_F(DesktopTest, ExitWithAChangedPictureCanBeCancelled) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 20, 10, MakeRgb(1, 2, 3))));
  Settle();
  window().OnCommand(kCmdNegative);
  message_answer_ = [](const std::string&) { return int(kIdCancel); };
  EXPECT_FALSE(window().close());
  EXPECT_NE(window().ActiveChild(), nullptr);
  message_answer_ = [](const std::string&) { return int(kIdNo); };
}

}  // namespace
}  // namespace lorvessan::testing
