// The JPEG export through the real "JPEG Quality" window: a quality the field cannot hold is
// refused and the window stays open; a good one writes the file.
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "desktop_fixture.h"
#include "imageops/jpegquality.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

using ExportWindow = DesktopTest;

TEST_F(ExportWindow, JpegQualityRefusesWhatTheFieldCannotHoldAndThenSaves) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("a.bmp", 40, 30, MakeRgb(10, 200, 30))));
  Settle();
  const std::string target = temp_.File("out");
  app_->host().SetSaveChooserForTesting(
      [&](const FileDialogOptions&) { return std::optional<std::string>(target); });
  bool stayed_open = false;
  modal_ = [&](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "JPEG Quality");
    auto* quality = w.findChild<QLineEdit*>(QString::number(jpegquality::kQualityControl));
    auto* ok = w.findChild<QPushButton*>(QString::number(kIdOk));
    EXPECT_NE(quality, nullptr);
    EXPECT_NE(ok, nullptr);
    if (!quality || !ok) return int(kIdCancel);
    EXPECT_EQ(quality->text(), "75");
    quality->setText("300");
    ok->click();
    stayed_open = w.isVisible() && w.result() == 0;
    quality->setText("90");
    ok->click();
    return w.result();
  };
  window().OnCommand(kCmdSaveAsJpeg);
  EXPECT_TRUE(stayed_open);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.front(), "Please enter an integer between 0 and 255.");
  Image written;
  ASSERT_TRUE(written.Load(target + ".jpg"));
  EXPECT_EQ(written.GetType(), kFormatJpg);
}

}  // namespace
}  // namespace lorvessan::testing
