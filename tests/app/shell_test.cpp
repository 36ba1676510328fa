// Start-up, the recent-file list, the About box, the text reader's window, the progress dialog
// and the file dialogs' filters.
#include <QDockWidget>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextDocument>
#include <QTest>
#include <filesystem>
#include <QToolBar>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "app/qt_host.h"
#include "desktop_fixture.h"
#include "ui/aboutdlg.h"
#include "ui/command_ids.h"
#include "ui/settings.h"

namespace lorvessan::testing {
namespace {

// Drives the desktop program through its application object, its main window's commands and the
// host's test hooks. Tests about remembered state destroy app_ and start a new one, so that only
// what was stored can come back. Tests of dialogs and choosers set modal_ or the chooser before
// OnCommand, because the command runs the dialog before it returns. The last two tests need no
// running program and check the filter and byte conversions directly.
TEST_F(DesktopTest, StartsMaximisedWithNoDocument) {
  EXPECT_TRUE(window().isMaximized());
  EXPECT_TRUE(app_->Documents().empty());
  EXPECT_EQ(window().windowTitle(), "Lorvessan");
  // The toolbar is docked in the main window, not a window of its own.
  EXPECT_FALSE(window().toolBar()->isFloating());
  EXPECT_EQ(window().toolBar()->window(), &window());
  EXPECT_FALSE(window().ShowsDocumentMenu());
}

// The folder of the last file chosen is where the first file dialog of the next session opens.
TEST_F(DesktopTest, TheLastFolderIsRememberedForTheNextSession) {
  // MakeBitmap writes into this folder, so it has to exist first.
  std::filesystem::create_directories(temp_.File("photos"));
  const std::string picture = MakeBitmap("photos/x.bmp", 10, 10, MakeRgb(1, 1, 1));
  app_->host().SetOpenChooserForTesting(
      [&picture](const FileDialogOptions&) { return std::vector<std::string>{picture}; });
  window().OnCommand(kCmdFileOpen);
  Settle();
  // The first program must be gone before the second starts, so the folder can only come from the
  // stored settings.
  app_.reset();
  // Moves the current directory away from "photos"; otherwise the two expectations below could not
  // tell the remembered folder from the current one.
  std::filesystem::current_path(temp_.path());
  app_ = std::make_unique<COstrelApp>();
  ASSERT_TRUE(app_->InitInstance({"lorvessan"}));
  EXPECT_EQ(app_->host().NextDialogFolder(), QString::fromStdString(temp_.File("photos")));
  // The remembered folder is handed out once. The second call falls back to the current directory,
  // so the order of these two calls matters.
  EXPECT_EQ(app_->host().NextDialogFolder(), QDir::currentPath());
}

TEST_F(DesktopTest, AFileOnTheCommandLineIsNotOpened) {
  std::string file = MakeBitmap("cmd.bmp", 10, 10, MakeRgb(1, 1, 1));
  app_.reset();
  app_ = std::make_unique<COstrelApp>();
  // A bare path, without --open in front of it, is ignored while start-up still succeeds.
  ASSERT_TRUE(app_->InitInstance({"lorvessan", QString::fromStdString(file)}));
  Settle();
  EXPECT_TRUE(app_->Documents().empty());
  EXPECT_FALSE(window().ShowsDocumentMenu());
}

// The desktop entry's Open With passes the files after --open; those are opened.
TEST_F(DesktopTest, FilesAfterOpenAreOpened) {
  std::string a = MakeBitmap("a.bmp", 10, 10, MakeRgb(1, 1, 1));
  std::string b = MakeBitmap("b.bmp", 12, 10, MakeRgb(2, 2, 2));
  app_.reset();
  app_ = std::make_unique<COstrelApp>();
  ASSERT_TRUE(app_->InitInstance(
      {"lorvessan", "--open", QString::fromStdString(a), QString::fromStdString(b)}));
  Settle();
  EXPECT_EQ(app_->Documents().size(), 2u);
}

// Opens r1 to r5 with room for four, so r1 drops out and the list runs from r5 down to r2, newest
// first.
TEST_F(DesktopTest, RecentFilesKeepTheLatestFour) {
  std::vector<std::string> files;
  for (int i = 1; i <= 5; ++i) {
    files.push_back(MakeBitmap("r" + std::to_string(i) + ".bmp", 8, 8, MakeRgb(uint8_t(i), 0, 0)));
    app_->OpenDocumentFile(QString::fromStdString(files.back()));
  }
  QStringList expected;
  // Index 4 is r5.bmp and index 1 is r2.bmp; index 0, the oldest, is left out.
  for (int i = 4; i >= 1; --i) expected << QString::fromStdString(files[size_t(i)]);
  EXPECT_EQ(app_->RecentFiles(), expected);

  // The File menu lists them in place of the placeholder, numbered from 1.
  QMenu* file_menu = window().menuBar()->actions().front()->menu();
  QStringList entries;
  // The entries are recognised by the command id in their data, one of four consecutive ids from
  // kCmdFileMru1, and not by their place in the menu.
  for (QAction* a : file_menu->actions())
    if (a->data().toInt() >= kCmdFileMru1 && a->data().toInt() < kCmdFileMru1 + 4)
      entries << a->text();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries.front(), "&1 " + expected.front());

  // Stored where the next start finds them.
  app_.reset();
  app_ = std::make_unique<COstrelApp>();
  ASSERT_TRUE(app_->InitInstance({"lorvessan"}));
  EXPECT_EQ(app_->RecentFiles(), expected);
  // Reads the settings file itself, so the check does not depend on the program's own loading.
  EXPECT_TRUE(QSettings(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat)
                  .contains("Recent File List/File1"));

  // An entry opens its file.
  app_->host().SetMessageAnswerForTesting([](const QtHost::MessageRecord&) { return int(kIdOk); });
  // Offset 3 is the fourth entry. With the list r5, r4, r3, r2 that is r2.bmp, which is files[1].
  app_->mainWindow()->OnCommand(kCmdFileMru1 + 3);
  ASSERT_EQ(app_->Documents().size(), 1u);
  EXPECT_EQ(app_->Documents().front()->m_filepath, files[1]);
}

TEST_F(DesktopTest, AMissingFileIsReportedAndOpensNothing) {
  // A failed open returns null, gives one message naming the file, and leaves no entry in the
  // recent list.
  EXPECT_EQ(app_->OpenDocumentFile(QString::fromStdString(temp_.File("gone.bmp"))), nullptr);
  EXPECT_TRUE(app_->Documents().empty());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("gone.bmp"), std::string::npos);
  EXPECT_TRUE(app_->RecentFiles().isEmpty());
}

#if !defined(__SANITIZE_ADDRESS__)
// A file claiming a picture larger than the memory left: a message, and the program goes on.
TEST_F(DesktopTest, OpeningAPictureBeyondTheMemoryLeftShowsAMessage) {
  // A true 16384 x 16384 picture of 256 MB, in a file of 1 KB.
  std::string path = DataFile("bombs/bmp_rle8_16384x16384_blank.bmp");
  app_->host().SetOpenChooserForTesting(
      [&](const FileDialogOptions&) { return std::vector<std::string>{path}; });
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The first number in statm is the size of the address space in pages. If it cannot be read,
    // pages stays 0 and the assertion below stops the test before a meaningless limit is set.
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  ASSERT_GT(pages, 0);
  rlimit old{};
  ::getrlimit(RLIMIT_AS, &old);
  // Allows 200 MB beyond what is already mapped. The 256 MB picture cannot fit, but there is room
  // left to build and show the message. The hard limit is kept, so the soft one can be raised
  // again.
  rlimit tight{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(200) << 20), old.rlim_max};
  ::setrlimit(RLIMIT_AS, &tight);
  // Only the command runs under the tight limit. The old one is restored before the checks, which
  // need memory themselves.
  window().OnCommand(kCmdFileOpen);
  ::setrlimit(RLIMIT_AS, &old);
  // An assertion, because back() on an empty list is undefined.
  ASSERT_FALSE(messages_.empty());
  EXPECT_NE(messages_.back().find("Out of memory"), std::string::npos) << messages_.back();
  EXPECT_TRUE(app_->Documents().empty());
}
#endif

TEST_F(DesktopTest, AboutClearEmptiesOnlyTheComments) {
  modal_ = [](DialogWidget& w) {
    // The cast to a reference throws if some other dialog was opened, so the test cannot go on
    // with the wrong model.
    auto& about = dynamic_cast<CAboutDlg&>(w.model());
    about.m_status = "Feedback uploaded..";
    // The status was set on the model, so it has to be copied to the widgets before the last check
    // can find it there.
    w.ToControls();
    w.findChild<QLineEdit*>("1077")->setText("Ann");
    w.findChild<QPlainTextEdit*>("1078")->setPlainText("Nice program");
    w.findChild<QPushButton*>("1080")->click();
    // The click brings the typed name into the model and keeps it, while the comments are emptied
    // in both the model and the widget.
    EXPECT_EQ(about.m_name, "Ann");
    EXPECT_EQ(about.m_comments, "");
    EXPECT_EQ(about.m_status, "Feedback uploaded..");
    EXPECT_EQ(w.findChild<QPlainTextEdit*>("1078")->toPlainText(), "");
    EXPECT_EQ(w.findChild<QLineEdit*>("1076")->text(), "Feedback uploaded..");
    return int(kIdOk);
  };
  window().OnCommand(kCmdAppAbout);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"About Lorvessan"});
}

// The About box names the build's version and the licence the program is under, and credits
// the libraries it is built on.
TEST_F(DesktopTest, AboutShowsTheVersionTheLicenceAndTheLibraries) {
  QStringList texts;
  modal_ = [&texts](DialogWidget& w) {
    for (QLabel* label : w.findChildren<QLabel*>()) texts << label->text();
    return int(kIdOk);
  };
  window().OnCommand(kCmdAppAbout);
  const QString all = texts.join("\n");
  // On the list, contains needs a label that equals the whole text; on the joined string below, a
  // part of one is enough.
  EXPECT_TRUE(texts.contains("Version " LORVESSAN_TEST_VERSION)) << all.toStdString();
  for (const char* part : {"GPL-3.0-or-later", "Qt", "FFTW", "libcurl", "libsodium"})
    EXPECT_TRUE(all.contains(part)) << part;
  EXPECT_FALSE(all.contains("pass on unchanged"));
}

TEST_F(DesktopTest, TextReaderWindowWritesBackEveryByte) {
  // Carriage returns, a zero byte and a Windows-1252 byte, 13 bytes in all.
  const std::string original("ab\r\ncd\0e\x80z\r\nq", 13);
  std::string path = temp_.File("t.txt");
  WriteFileBytes(path, original);
  app_->host().SetOpenChooserForTesting([&](const FileDialogOptions& o) {
    EXPECT_EQ(o.filter, "Text files (*.txt)|*.txt|All files (*.*)|*.*||");
    return std::vector<std::string>{path};
  });
  modal_ = [](DialogWidget& w) {
    EXPECT_EQ(w.findChild<QLineEdit*>("1003")->text(), "t.txt");
    // The size counts file bytes, so both bytes of each line break and the zero byte are included.
    EXPECT_EQ(w.findChild<QLineEdit*>("1004")->text(), "13");
    // This button lengthens the text by three, from 13 to 16; the final check shows that the added
    // bytes are spaces at the end.
    w.findChild<QPushButton*>("1064")->click();
    EXPECT_EQ(w.findChild<QLineEdit*>("1004")->text(), "16");
    EXPECT_EQ(w.findChild<QLineEdit*>("1065")->text(), "Size modified");
    w.findChild<QPushButton*>("1")->click();
    return w.result();
  };
  window().OnCommand(kCmdReadText);
  EXPECT_EQ(ReadFileBytes(path), original + "   ");
}

TEST_F(DesktopTest, TextReaderClosedWithoutSaveLeavesTheFile) {
  std::string path = temp_.File("keep.txt");
  WriteFileBytes(path, "hello");
  app_->host().SetOpenChooserForTesting(
      [&](const FileDialogOptions&) { return std::vector<std::string>{path}; });
  modal_ = [](DialogWidget& w) {
    w.findChild<QPlainTextEdit*>("1002")->setPlainText("changed");
    // Closes the window without the save button, so the changed text must not reach the file.
    w.close();
    return w.result();
  };
  window().OnCommand(kCmdReadText);
  EXPECT_EQ(ReadFileBytes(path), "hello");
}

TEST_F(DesktopTest, TextReaderSavesWhatWasTyped) {
  std::string path = temp_.File("typed.txt");
  WriteFileBytes(path, "old");
  app_->host().SetOpenChooserForTesting(
      [&](const FileDialogOptions&) { return std::vector<std::string>{path}; });
  modal_ = [](DialogWidget& w) {
    w.findChild<QPlainTextEdit*>("1002")->setPlainText(QString::fromUtf8("caf\u00e9 \u20ac"));
    w.findChild<QPushButton*>("1")->click();
    return w.result();
  };
  window().OnCommand(kCmdReadText);
  // Saving writes Windows-1252: é becomes the single byte E9 and the euro sign becomes 80, six
  // bytes in all.
  EXPECT_EQ(ReadFileBytes(path), "caf\xe9 \x80");
}

TEST_F(DesktopTest, TextReaderKeepsTheFilesLineBreaksWhenEdited) {
  std::string path = temp_.File("lines.txt");
  WriteFileBytes(path, "one\r\ntwo");
  app_->host().SetOpenChooserForTesting(
      [&](const FileDialogOptions&) { return std::vector<std::string>{path}; });
  modal_ = [](DialogWidget& w) {
    auto* text = w.findChild<QPlainTextEdit*>("1002");
    // Each carriage return and line feed pair counts as one break. Taken as two breaks, the text
    // would have three blocks.
    EXPECT_EQ(text->document()->blockCount(), 2);
    // The added break is a plain line feed, as the widget uses; saving must turn it into the pair
    // that the file already has.
    text->setPlainText(text->toPlainText() + "\nthree");
    w.findChild<QPushButton*>("1")->click();
    return w.result();
  };
  window().OnCommand(kCmdReadText);
  EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\nthree");
}

TEST_F(DesktopTest, ProgressDialogSteps) {
  std::unique_ptr<Progress> progress = app_->host().CreateProgress();
  QProgressBar* bar = nullptr;
  // The window is looked up by its title among the visible top-level widgets, because the test
  // holds only the Progress object.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Progress..")
      bar = w->findChild<QProgressBar*>("1037");
  ASSERT_NE(bar, nullptr);
  progress->SetRange(0, 4);
  progress->SetStep(1);
  progress->StepIt();
  progress->StepIt();
  // Two steps of 1 from the start of the range, 0, give 2.
  EXPECT_EQ(bar->value(), 2);
  // Destroying the object takes the window down; Settle lets pending events run before the check.
  progress.reset();
  Settle();
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Progress..");
}

// The input is a chain of label and pattern pairs ended by two bars, with the patterns split by
// semicolons. A label that already lists its patterns is not given them twice, but "(.*.gif)" does
// not match "*.gif", so that label gets a second bracket. The trailing semicolon in the JPEG case
// must not yield an empty pattern.
TEST(QtNameFiltersTest, KeepsLabelsAndSplitsPatterns) {
  struct Case {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"Bitmap (*.bmp)|*.bmp||", {"Bitmap (*.bmp)"}},
      {"TIFF (*.tif;*.tiff)|*.tif;*.tiff||", {"TIFF (*.tif *.tiff)"}},
      {"Text files (*.txt)|*.txt|All files (*.*)|*.*||", {"Text files (*.txt)", "All files (*.*)"}},
      {"Gif files (.*.gif)|*.gif||", {"Gif files (.*.gif) (*.gif)"}},
      {"PNM-PPM-PGM-RAS files|*.pnm;*.ppm;*.pgm;*.ras||",
       {"PNM-PPM-PGM-RAS files (*.pnm *.ppm *.pgm *.ras)"}},
      {"JPEG files (*.jpeg *.jpg *.jpe)|*.jpeg;*.jpg;*.jpe;||",
       {"JPEG files (*.jpeg *.jpg *.jpe)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
}

TEST(BytesTextTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The zero byte comes first, so a conversion that stopped at a terminator would lose everything.
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(QStringToBytes(BytesToQString(all)), all);
  // The round trip alone would also pass with Latin-1; this fixes byte 80 as the euro sign, as in
  // Windows-1252.
  EXPECT_EQ(BytesToQString("\x80"), QString(QChar(0x20AC)));
}

}  // namespace
}  // namespace lorvessan::testing
