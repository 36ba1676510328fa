// The batch window as a real Qt dialog: reached from the menu shown without an image, the type
// radios with their messages, a run whose rows land in the list as the files finish.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <filesystem>

#include "dialog_test_controls.h"
#include "desktop_fixture.h"
#include "ui/command_ids.h"
#include "watermark/mass.h"

namespace lorvessan::testing {
namespace {

using BatchWindow = DesktopTest;

// Runs the batch command on two generated bitmaps, with the file chooser and the modal windows
// answered by the test. The handler works the window's controls and copies what it sees into
// locals, which are compared once the command has returned.
TEST_F(BatchWindow, APatchworkRunFillsTheListFromTheTop) {
  // The sums stay within a byte: red is 20 to 219, green 40 to 219 and blue at most 187 at this
  // width, so no channel wraps or reaches 0 or 255.
  auto photo = [](int x, int y) {
    return MakeRgb(uint8_t(20 + (x * 7 + y) % 200), uint8_t(40 + (x + 3 * y) % 180),
                   uint8_t(60 + x % 150));
  };
  std::vector<std::string> targets = {MakeBitmap("a.bmp", 128, 96, photo),
                                      MakeBitmap("b.bmp", 128, 96, photo)};
  app_->host().SetOpenChooserForTesting([&](const FileDialogOptions& o) {
    EXPECT_TRUE(o.multiple);
    return targets;
  });
  std::vector<std::string> rows;
  std::string message_after_radio, message_after_run;
  QColor background;
  // One handler answers both windows. The seed prompt is told apart by its title first, as it has
  // none of the batch controls; OK accepts the seed it opens with.
  modal_ = [&](DialogWidget& w) {
    if (w.windowTitle() == "Enter Seed") return int(kIdOk);
    EXPECT_EQ(w.windowTitle(), "Batch Watermarking");
    auto* message = Control<QPlainTextEdit>(w, mass::kIdcMessage);
    EXPECT_EQ(message->toPlainText(), "No active watermarks");
    Control<QRadioButton>(w, 1024)->click();
    message_after_radio = message->toPlainText().toStdString();
    Control<QPushButton>(w, mass::kIdcStart)->click();
    // Read straight after click() returns, so the run has to be finished by then.
    message_after_run = message->toPlainText().toStdString();
    auto* list = Control<QTreeWidget>(w, mass::kIdcList);
    background = list->palette().color(QPalette::Base);
    // Rows are joined as path, type and status, and copied out while the window still exists.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows.push_back(list->topLevelItem(i)->text(0).toStdString() + " | " +
                     list->topLevelItem(i)->text(1).toStdString() + " | " +
                     list->topLevelItem(i)->text(2).toStdString());
    return int(kIdCancel);
  };
  window().OnCommand(kCmdBatchWatermarking);
  EXPECT_EQ(message_after_radio, "Embed a Gaussian distribution");
  EXPECT_EQ(message_after_run, "Distribution embedded");
  EXPECT_EQ(rows, (std::vector<std::string>{targets[0] + " | Invisible-Patchwork | Success",
                                            targets[1] + " | Invisible-Patchwork | Success"}));
  EXPECT_EQ(background, QColor(0, 0, 160));
  // The output name is the whole input name plus the extension, so b.bmp gives b.bmp.bmp.
  EXPECT_TRUE(std::filesystem::exists(targets[1] + ".bmp"));
}

// One type at a time across both boxes; a run with a failure says so beside its closing
// message; a long path leaves the status column in view.
TEST_F(BatchWindow, OneChoiceAtATimeAndTheStatusInView) {
  auto photo = [](int x, int y) {
    return MakeRgb(uint8_t(20 + (x * 7 + y) % 200), uint8_t(40 + (x + 3 * y) % 180),
                   uint8_t(60 + x % 150));
  };
  const std::string deep = std::string(60, 'd');
  // The folder has to exist before MakeBitmap writes into it. Folder and file name together add
  // 145 characters to the path, enough to press on the column widths.
  std::filesystem::create_directories(temp_.File(deep));
  std::vector<std::string> targets = {
      MakeBitmap(deep + "/" + std::string(80, 'a') + ".bmp", 128, 96, photo),
      MakeBitmap("broken.bmp", 8, 8, photo)};
  // Ten bytes are less than the 14-byte BMP file header, so this file cannot load and must count
  // as the one failure.
  std::filesystem::resize_file(targets[1], 10);
  app_->host().SetOpenChooserForTesting([&](const FileDialogOptions&) { return targets; });
  // Starts as true so that the check fails if the handler never runs.
  bool text_kept = true;
  std::string message;
  int status_right = 0, viewport = 0;
  modal_ = [&](DialogWidget& w) {
    if (w.windowTitle() == "Enter Seed") return int(kIdOk);
    Control<QRadioButton>(w, 1012)->click();  // Visible: Text
    Control<QRadioButton>(w, 1024)->click();  // Invisible: Patchwork
    // Qt alone makes radio buttons exclusive only within one parent or group, so this checks that
    // a choice in one box clears the other.
    text_kept = Control<QRadioButton>(w, 1012)->isChecked();
    Control<QPushButton>(w, mass::kIdcStart)->click();
    message = Control<QPlainTextEdit>(w, mass::kIdcMessage)->toPlainText().toStdString();
    auto* list = Control<QTreeWidget>(w, mass::kIdcList);
    // The right edge of the status column in viewport coordinates; it may not pass the viewport's
    // width, or the user would have to scroll to see the status.
    status_right = list->columnViewportPosition(2) + list->columnWidth(2);
    viewport = list->viewport()->width();
    return int(kIdCancel);
  };
  window().OnCommand(kCmdBatchWatermarking);
  EXPECT_FALSE(text_kept);
  EXPECT_EQ(message, "Distribution embedded\n1 of 2 files failed");
  EXPECT_LE(status_right, viewport);
}

}  // namespace
}  // namespace lorvessan::testing
