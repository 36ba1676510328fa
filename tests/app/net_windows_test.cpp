// "Open URL", "FTP access" and the About box's "Send" as real widgets, against servers on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/qt_host.h"
#include "desktop_fixture.h"
#include "support/local_servers.h"
#include "net/ftpaccess.h"
#include "net/urldialog.h"
#include "ui/aboutdlg.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

// A window counts only when it is visible and its title matches exactly, so an empty result means
// closed or merely hidden. The order is that of topLevelWidgets(), which Qt leaves unspecified, so
// callers must not take index 0 for the window opened first.
std::vector<QWidget*> VisibleWindows(const QString& title) {
  std::vector<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) found.push_back(w);
  return found;
}

// Widgets are found by object name, which is the control id in decimal, so id 1002 is looked up as
// "1002". A miss is recorded with EXPECT and still returns null, because ASSERT cannot be used in
// a function that returns a value.
template <class W>
W* Control(QWidget* window, int id) {
  W* w = window->findChild<W*>(QString::number(id));
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

TEST_F(DesktopTest, OpenUrlWindowsDownloadSaveAndKeepTheirOwnData) {
  LocalHttpServer server;
  // The bytes are kept so that the saved download can be compared with them exactly; decoding and
  // encoding the picture again on the way would show up as a difference.
  const std::string bytes = ReadFileBytes(MakeBitmap("served.bmp", 30, 20, MakeRgb(9, 80, 200)));
  server.Serve("/pic.bmp", Respond(200, bytes));

  window().OnCommand(kCmdOpenUrl);
  window().OnCommand(kCmdOpenUrl);
  Settle();
  std::vector<QWidget*> windows = VisibleWindows("Open URL");
  // This has to be an ASSERT, since the next two lines index the vector.
  ASSERT_EQ(windows.size(), 2u);
  QWidget* first = windows[0];
  QWidget* second = windows[1];
  EXPECT_EQ(Control<QLineEdit>(first, 1002)->text(), "http://");
  // "Normal" is the baseline for the checks after the transfers: success leaves it in place,
  // failure replaces it.
  EXPECT_EQ(Control<QPlainTextEdit>(first, 1004)->toPlainText(), "Normal");
  EXPECT_EQ(Control<QLineEdit>(first, 1006)->text(), "0");

  Control<QLineEdit>(first, 1002)->setText(QString::fromStdString(server.Url("/pic.bmp")));
  Control<QPushButton>(first, 1020)->click();
  // Started without waiting for the first window, so the two downloads can overlap. The address
  // has no host, which makes this one fail.
  Control<QPushButton>(second, 1020)->click();  // still "http://"
  // The transfers run off the window's thread: both windows finish on their own.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // qWaitFor keeps processing events while it polls, so results can reach the widgets. Both
        // notes have to hold in the same poll, which makes the finishing order irrelevant.
        return Control<QLineEdit>(first, 1005)->text() == "Downloaded.." &&
               Control<QLineEdit>(second, 1005)->text() == urldialog::kFailedNote;
      },
      60'000));
  EXPECT_EQ(Control<QPlainTextEdit>(first, 1004)->toPlainText(), "Normal");
  EXPECT_GT(Control<QLineEdit>(first, 1006)->text().toDouble(), 0.0);  // bytes per second
  EXPECT_NE(Control<QPlainTextEdit>(second, 1004)->toPlainText(), "Normal");
  EXPECT_EQ(Control<QLineEdit>(second, 1005)->text(), urldialog::kFailedNote);
  // The failed window has nothing to save, and asks for no file.
  app_->host().SetSaveChooserForTesting([](const FileDialogOptions&) {
    ADD_FAILURE() << "a failed download must not ask where to save";
    return std::optional<std::string>();
  });
  Control<QPushButton>(second, 1048)->click();
  // Comparing the whole list also proves that the failed download raised no message box of its
  // own: the one entry comes from pressing Save.
  EXPECT_EQ(messages_, std::vector<std::string>{urldialog::kNothingToSave});

  std::string saved = temp_.File("saved.bmp");
  app_->host().SetSaveChooserForTesting([&](const FileDialogOptions& o) {
    EXPECT_EQ(o.filter, "All files (*.*)|*.*||");
    return std::optional<std::string>(saved);
  });
  Control<QPushButton>(first, 1048)->click();
  EXPECT_EQ(ReadFileBytes(saved), bytes);
  EXPECT_EQ(Control<QLineEdit>(first, 1005)->text(), "Saved..");

  // "Open" opens the saved picture itself; a window with nothing saved runs File > Open.
  int asked = 0;
  // The chooser counts its calls and returns no files, so falling back to File > Open can be
  // detected without opening anything.
  app_->host().SetOpenChooserForTesting([&asked](const FileDialogOptions&) {
    ++asked;
    return std::vector<std::string>{};
  });
  Control<QPushButton>(first, 57601)->click();
  Settle();
  // A count of zero shows that the path came from the window's own save and not from a chooser.
  EXPECT_EQ(asked, 0);
  ASSERT_NE(window().ActiveChild(), nullptr);
  EXPECT_EQ(window().ActiveChild()->document().m_filepath, saved);
  Control<QPushButton>(second, 57601)->click();
  Settle();
  EXPECT_EQ(asked, 1);

  // Closing one window leaves the other as it was.
  static_cast<QDialog*>(second)->reject();
  Settle();
  ASSERT_EQ(VisibleWindows("Open URL").size(), 1u);
  EXPECT_EQ(Control<QLineEdit>(first, 1005)->text(), "Saved..");
}

TEST_F(DesktopTest, OpenUrlKeepsTheProgramLiveTellsHttpErrorsAndCancels) {
  LocalHttpServer server;
  // Slow mode and a body of 400,000 bytes keep the transfer running long enough to be looked at
  // and cancelled midway.
  server.Serve("/slow", Respond(200, std::string(400'000, 'x'), HttpResponse::Mode::kSlow, 6.0));
  window().OnCommand(kCmdOpenUrl);
  Settle();
  QWidget* url = VisibleWindows("Open URL").at(0);
  QPushButton* download = Control<QPushButton>(url, 1020);
  // The note and the status are read through lambdas because the waits need the current text at
  // each poll, not a copy taken once.
  auto note = [&] { return Control<QLineEdit>(url, 1005)->text(); };
  auto status = [&] { return Control<QPlainTextEdit>(url, 1004)->toPlainText(); };

  // An error page is a failure with its status line.
  Control<QLineEdit>(url, 1002)->setText(QString::fromStdString(server.Url("/missing.bmp")));
  download->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return note() == urldialog::kFailedNote; }, 60'000));
  EXPECT_EQ(status(), "HTTP/1.1 404 Not Found");

  // A slow transfer: the program answers meanwhile, and Cancel stops it.
  Control<QLineEdit>(url, 1005)->clear();
  Control<QLineEdit>(url, 1002)->setText(QString::fromStdString(server.Url("/slow")));
  download->click();
  // Read straight after the click with no wait, so the button has to change its label inside the
  // click itself.
  EXPECT_EQ(download->text(), "Cancel");
  // Waiting for "Read " proves that the transfer is under way, so the later click cancels a
  // running download and not one that has yet to start.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith("Read "); }, 60'000))
      << status().toStdString();
  window().OnCommand(kCmdAppAbout);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"About Lorvessan"});
  // The empty note shows that the download had neither finished nor failed while the About box was
  // opened and closed.
  EXPECT_EQ(note(), "");
  // The same button now acts as Cancel; clicking it does not start a second download.
  download->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return note() == urldialog::kFailedNote; }, 60'000));
  EXPECT_EQ(download->text(), "Download");
  // indexOf gives -1 when the word is absent. Ignoring case lets the status begin with "Cancel" or
  // carry the word further in.
  EXPECT_NE(status().indexOf("cancel", 0, Qt::CaseInsensitive), -1) << status().toStdString();
}

TEST_F(DesktopTest, FtpAccessWindowListsSortedAndUploads) {
  TempDir remote;
  LocalFtpServer server(remote.path().string(), "desk", "desk-pw");
  ASSERT_TRUE(server.ok());
  std::string a = temp_.File("a.png"), b = temp_.File("b.png");
  WriteFileBytes(a, "A");
  WriteFileBytes(b, "B");
  app_->host().SetOpenChooserForTesting([&](const FileDialogOptions& o) {
    EXPECT_TRUE(o.multiple);
    EXPECT_EQ(o.initial_name, "Select files");
    // Returned in reverse order on purpose: the list can show a before b only if the window sorts
    // what it receives.
    return std::vector<std::string>{b, a};
  });

  window().OnCommand(kCmdFtpUpload);
  Settle();
  std::vector<QWidget*> windows = VisibleWindows("FTP access");
  ASSERT_EQ(windows.size(), 1u);
  QWidget* ftp = windows[0];
  EXPECT_EQ(Control<QLineEdit>(ftp, 1068)->text(), "@");
  EXPECT_EQ(Control<QLineEdit>(ftp, 1069)->echoMode(), QLineEdit::Password);

  Control<QPushButton>(ftp, 1074)->click();
  QListWidget* list = Control<QListWidget>(ftp, 1066);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text().toStdString(), a);
  EXPECT_EQ(list->item(1)->text().toStdString(), b);

  Control<QLineEdit>(ftp, 1067)->setText(QString::fromStdString(server.Address()));
  Control<QLineEdit>(ftp, 1068)->setText("desk");
  Control<QLineEdit>(ftp, 1069)->setText("wrong");
  // The results are read right after the click, so the upload has to finish within it, unlike the
  // downloads of "Open URL". 530 is the FTP reply for a login that was refused.
  Control<QPushButton>(ftp, 1075)->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("530"), std::string::npos) << messages_[0];
  EXPECT_EQ(Control<QLineEdit>(ftp, 1076)->text(), ftpaccess::kUploadFailed);

  // Only the password changes. The retry relies on the address, the user and the file list
  // surviving the failed attempt.
  Control<QLineEdit>(ftp, 1069)->setText("desk-pw");
  Control<QPushButton>(ftp, 1075)->click();
  EXPECT_EQ(Control<QLineEdit>(ftp, 1076)->text(), "Files uploaded");
  // The local files have full paths but arrive under their bare names, in the order of the list.
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"a.png", "b.png"}));

  Control<QPushButton>(ftp, 1077)->click();
  EXPECT_EQ(list->count(), 0);
  Control<QPushButton>(ftp, 2)->click();
  Settle();
  EXPECT_TRUE(VisibleWindows("FTP access").empty());
}

TEST_F(DesktopTest, AboutSendIsOfferedAndRefusesAnEmptyForm) {
  // This stands in for the person while the dialog is open, so it must be set before the command
  // that opens it. The casts to int give the several returns one type, which a lambda without a
  // declared return type needs.
  modal_ = [](DialogWidget& w) {
    QPushButton* send = w.findChild<QPushButton*>("1079");
    EXPECT_NE(send, nullptr);
    if (!send) return int(kIdCancel);
    EXPECT_TRUE(send->isEnabled());
    send->click();
    // The refusal goes to the dialog's status field. The check for empty messages_ at the end
    // confirms that no message box was used.
    EXPECT_EQ(w.findChild<QLineEdit*>("1076")->text(), "No comments or name..");
    return int(kIdOk);
  };
  window().OnCommand(kCmdAppAbout);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"About Lorvessan"});
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace lorvessan::testing
