/*
 * Builds a fresh application for a test, answers its dialogs from callbacks and takes it down
 * again. SetUp empties the settings, creates the application, installs the answers and only then
 * starts it, so a window shown during the start is answered too. The callbacks record each message
 * or caption before they ask the fixture's members for the reply.
 */
#include "desktop_fixture.h"

#include <QMenu>
#include <QSettings>
#include <QTest>

#include "image/image.h"
#include "support/test_images.h"
#include "ui/settings.h"

namespace lorvessan::testing {

// Searches depth first and returns the first match. An action without data reads as 0, so 0 is no
// usable command here.
QAction* MenuAction(const QList<QAction*>& actions, int command) {
  for (QAction* action : actions) {
    if (!action->isSeparator() && action->data().toInt() == command) return action;
    if (QMenu* sub = action->menu())
      if (QAction* found = MenuAction(sub->actions(), command)) return found;
  }
  return nullptr;
}

void DesktopTest::SetUp() {
  // File dialogs move the current folder; every test starts in its own.
  std::filesystem::current_path(temp_.path());
  QSettings(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat).clear();
  MainWindow::SetExitNoticeMilliseconds(0);
  app_ = std::make_unique<COstrelApp>();
  QtHost& host = app_->host();
  // The member is called through `this` at the time of the message, so a test may replace
  // message_answer_ after SetUp.
  host.SetMessageAnswerForTesting([this](const QtHost::MessageRecord& m) {
    messages_.push_back(m.text);
    return message_answer_(m.text);
  });
  host.SetModalDriverForTesting([this](DialogWidget& w) {
    modal_captions_.push_back(w.windowTitle().toStdString());
    return modal_(w);
  });
  host.SetOpenChooserForTesting(
      [](const FileDialogOptions&) { return std::vector<std::string>{}; });
  host.SetSaveChooserForTesting(
      [](const FileDialogOptions&) { return std::optional<std::string>(); });
  ASSERT_TRUE(app_->InitInstance({"lorvessan"}));
  Settle();
}

void DesktopTest::TearDown() {
  // The application goes first, so settings it writes while closing are cleared below as well.
  app_.reset();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  QSettings(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat).clear();
}

std::string DesktopTest::MakeBitmap(const std::string& name, int width, int height,
                                    const std::function<RGBQuad(int, int)>& colour) {
  // The colour is given top-down; the image counts rows bottom-up.
  const Image image = testing::PatternedImage(
      uint32_t(width), uint32_t(height),
      [&](uint32_t x, uint32_t y) { return colour(int(x), height - 1 - int(y)); });
  EXPECT_TRUE(image.IsValid());
  std::string path = temp_.File(name);
  EXPECT_TRUE(image.Save(path, kFormatBmp)) << image.GetLastError();
  return path;
}

void DesktopTest::Settle() {
  // Handling one event can post others, such as a layout followed by a paint, hence several
  // rounds.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(5);
  }
}

}  // namespace lorvessan::testing
