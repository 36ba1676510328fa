// The visible marks and the attacks reached the ways a person reaches them: menu items, the
// toolbar and the quick-command buttons, with their dialogs answered on real widgets.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "desktop_fixture.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

// The search goes through each top-level window and its descendants, and accepts a match only if
// that window is visible, so a button in a hidden panel is passed over. Returns null when none is
// found.
QPushButton* QuickButton(int command) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* b = top->findChild<QPushButton*>(QString::number(command)); b && top->isVisible())
      return b;
  return nullptr;
}

using OpsSession = DesktopTest;

// Each step works on the picture left by the one before, so the expected colours depend on this
// order.
TEST_F(OpsSession, StampGammaRgbViewAndThumbnail) {
  app_->OpenDocumentFile(
      QString::fromStdString(MakeBitmap("photo.bmp", 200, 100, MakeRgb(64, 64, 64))));
  Settle();
  ASSERT_NE(ActiveFrame(), nullptr);
  COstrelDoc& doc = ActiveFrame()->document();

  modal_ = [](DialogWidget& w) {
    QTest::keyClicks(w.findChild<QLineEdit*>("1002"), "Mark");
    w.findChild<QPushButton*>(QString::number(kIdOk))->click();
    return w.result();
  };
  QAction* stamp = MenuAction(window().menuBar()->actions(), kCmdVisibleText);
  ASSERT_NE(stamp, nullptr);
  stamp->trigger();
  int white = 0;
  // The picture starts as plain grey 64, so exact white can only come from the stamp. The bound is
  // loose because the number of pixels drawn depends on the font.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      white += doc.GetImage()->GetPixelColor(x, y, false) == MakeRgb(255, 255, 255);
  EXPECT_GT(white, 20);

  modal_ = [](DialogWidget& w) {
    w.findChild<QSlider*>("1058")->setValue(200);
    w.findChild<QPushButton*>(QString::number(kIdOk))->click();
    return w.result();
  };
  ASSERT_NE(window().toolBarAction(kCmdGamma), nullptr);
  window().toolBarAction(kCmdGamma)->trigger();
  // Slider 200 means gamma 2: 255 * sqrt(64 / 255) is about 127.7, cut to 127. The point lies on
  // plain background, clear of the text.
  EXPECT_EQ(doc.GetImage()->GetPixelColor(2, 2, false), MakeRgb(127, 127, 127));

  window().toolBarAction(kCmdRgbView)->trigger();
  EXPECT_EQ(doc.GetImage()->GetPixelColor(150, 70, false), MakeRgb(127, 127, 127));
  // Both points are in the same row; only this one turns black, which tells the view from the
  // plain grey picture.
  EXPECT_EQ(doc.GetImage()->GetPixelColor(20, 70, false), MakeRgb(0, 0, 0));

  QPushButton* thumb = QuickButton(kCmdThumbnail);
  ASSERT_NE(thumb, nullptr);
  thumb->click();
  Settle();
  // 200 by 100 becomes 150 by 150, so the thumbnail does not keep the proportions.
  EXPECT_EQ(doc.m_width, 150u);
  EXPECT_EQ(doc.m_height, 150u);
  // Only two captions are recorded, so the RGB view and the thumbnail ran without a dialog.
  EXPECT_EQ(modal_captions_, (std::vector<std::string>{"Text Watermark", "Gamma"}));
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace lorvessan::testing
