// The windows of the visible marks, the attacks and PSNR as real Qt widgets. Each test also
// keeps a picture of its window in <build>/pictures/visible/ for a reviewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "dialog_test_controls.h"
#include <QTimer>

#include "app/qt_host.h"
#include "imageops/attack_dialogs.h"
#include "imageops/psnr.h"
#include "support/temp_dir.h"
#include "watermark/mixer.h"
#include "watermark/text.h"

namespace lorvessan {
namespace {

// The window is shrunk or grown to its layout's preferred size before the grab, so the picture
// shows the whole dialog. mkpath creates missing parents and accepts an existing folder. The
// result of save() is ignored: a picture that cannot be written does not fail the test. The name
// "text" gives dialog_text.png.
void Keep(QWidget& w, const char* name) {
  const QString dir = QString::fromStdString(testing::BinDir()) + "/../pictures/visible";
  QDir().mkpath(dir);
  w.adjustSize();
  w.grab().save(dir + "/dialog_" + name + ".png");
}

using OpsDialogs = DialogTest;

TEST_F(OpsDialogs, TextWatermarkTakesTextSignColourAndPosition) {
  text dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Text Watermark");
    EXPECT_EQ(Control<QLineEdit>(w, 1003)->text(), "255");
    EXPECT_TRUE(Control<QLineEdit>(w, 1004)->isReadOnly());
    // No position is preselected, so the one read back at the end can only come from the clicks
    // below.
    for (int id : {1012, 1013, 1014, 1015, 1024})
      EXPECT_FALSE(Control<QRadioButton>(w, id)->isChecked());
    // keyClicks sends real key events, so the text passes through the field's input handling as
    // typing would.
    QTest::keyClicks(Control<QLineEdit>(w, 1002), "Ann ");
    Control<QPushButton>(w, text::kIdCopyright)->click();
    EXPECT_EQ(Control<QLineEdit>(w, 1002)->text(), QString("Ann ") + QChar(0xA9));
    // The system colour chooser: pick a colour in it and confirm.
    QTimer::singleShot(0, [] {
      auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(chooser, nullptr);
      chooser->setCurrentColor(QColor(10, 20, 30));
      chooser->accept();
    });
    Control<QPushButton>(w, text::kIdColorTable)->click();
    // 30 is the blue part of the chosen (10, 20, 30), so the chooser's result has reached the edit
    // fields.
    EXPECT_EQ(Control<QLineEdit>(w, 1005)->text(), "30");
    Control<QRadioButton>(w, 1013)->click();
    Control<QRadioButton>(w, 1024)->click();
    // Choosing 1024 clears 1013, so the position buttons form one exclusive group even though
    // their ids are not consecutive.
    EXPECT_FALSE(Control<QRadioButton>(w, 1013)->isChecked());
    Keep(w, "text");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  // The sign is the single byte A9 here, whereas UTF-8 would need two bytes, so the dialog stores
  // its text in a one-byte encoding.
  EXPECT_EQ(dialog.m_text, "Ann \xA9");
  EXPECT_EQ(dialog.Color(), MakeRgb(10, 20, 30));
  EXPECT_EQ(dialog.m_position, kPositionCorner);
}

TEST_F(OpsDialogs, MixerTakesPositionTypeAndAlpha) {
  Mixer dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Image Mixer");
    auto* alpha = Control<QLineEdit>(w, 1002);
    EXPECT_EQ(alpha->text(), "255");
    alpha->clear();
    // The minus is dropped as it is typed, leaving "300". The value is above 255 and is still
    // accepted, and m_alpha receives it unchanged.
    QTest::keyClicks(alpha, "-300");
    EXPECT_EQ(alpha->text(), "300");
    Control<QRadioButton>(w, 1015)->click();
    // Position and type are separate groups: this click must not undo the one before it, and both
    // choices are checked after OK.
    Control<QRadioButton>(w, 1042)->click();
    Keep(w, "mixer");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_EQ(dialog.m_position, kPositionDownRight);
  EXPECT_EQ(dialog.m_type, kMixerSub);
  EXPECT_EQ(dialog.m_alpha, 300u);
}

TEST_F(OpsDialogs, GammaFollowsTheVerticalSlider) {
  lumiance dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Gamma");
    auto* slider = Control<QSlider>(w, 1058);
    auto* gamma = Control<QLineEdit>(w, 1002);
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 500);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(gamma->text(), "1");
    // The slider counts hundredths, so 237 gives 2.37 and its range of 0 to 500 covers gammas from
    // 0 to 5.
    slider->setValue(237);
    EXPECT_EQ(gamma->text(), "2.37");
    Keep(w, "gamma");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_FLOAT_EQ(dialog.m_gamma, 2.37f);
}

// A gamma typed into the value field moves the slider, and so sets the gamma.
TEST_F(OpsDialogs, GammaCanBeTyped) {
  lumiance dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    auto* gamma = Control<QLineEdit>(w, 1002);
    gamma->setFocus();
    // Selecting everything makes the first key replace the initial "1" instead of adding to it.
    gamma->selectAll();
    QTest::keyClicks(gamma, "0.5");
    EXPECT_EQ(Control<QSlider>(w, 1058)->value(), 50);
    // The digit is appended to "0.5", so moving the slider must leave the field ready for more
    // typing. 0.59 becomes slider position 59.
    QTest::keyClicks(gamma, "9");  // 0.59; a value above 5 is not taken
    EXPECT_EQ(Control<QSlider>(w, 1058)->value(), 59);
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_FLOAT_EQ(dialog.m_gamma, 0.59f);
}

TEST_F(OpsDialogs, RotationRefusesTextThatIsNotANumber) {
  rotate dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Image Rotation");
    auto* angle = Control<QLineEdit>(w, 1002);
    EXPECT_EQ(angle->text(), "0");
    // setText bypasses any validator on the field, so the refusal has to come from the handling of
    // OK.
    angle->setText("left");
    Control<QPushButton>(w, kIdOk)->click();
    EXPECT_TRUE(w.isVisible());  // still open
    angle->setText("-12.5");
    Keep(w, "rotate");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_FLOAT_EQ(dialog.m_angle, -12.5f);
  // One message in total: "left" caused it, and the valid angle -12.5 added none.
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(OpsDialogs, NoiseLevelAbove255IsRefused) {
  noise dialog;
  QTimer* dismiss = nullptr;
  host_.SetModalDriverForTesting([&dismiss](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Uniform Noise");
    auto* level = Control<QLineEdit>(w, 1002);
    EXPECT_EQ(level->text(), "0");
    level->setText("256");
    // The field's own refusal is a message box of the platform: close it when it shows.
    dismiss = new QTimer(&w);
    // The noise dialog is itself modal, so DialogWidget is excluded; otherwise a tick with no
    // message box showing would close the dialog under test.
    QObject::connect(dismiss, &QTimer::timeout, [] {
      if (QWidget* box = QApplication::activeModalWidget();
          box && !qobject_cast<DialogWidget*>(box))
        box->close();
    });
    // Started before the click because the message box blocks inside it. The timer repeats every
    // 20 ms, so it does not matter how soon the box appears.
    dismiss->start(20);
    Control<QPushButton>(w, kIdOk)->click();
    EXPECT_TRUE(w.isVisible());
    // Together with the refused 256, this fixes 255 as the highest level accepted.
    level->setText("255");
    Keep(w, "noise");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_EQ(dialog.m_level, 255);
}

TEST_F(OpsDialogs, PsnrShowsNamesAndValueWithoutButtons) {
  psnr dialog;
  dialog.m_current = "marked.bmp";
  dialog.m_original = "original.bmp";
  // This is 20 * log10(255), the PSNR of 8-bit images whose mean squared error is 1. The field
  // shows it rounded to 15 significant digits, 48.1308036086791.
  dialog.m_psnr = 48.130803608679105;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "PSNR");
    EXPECT_EQ(Control<QLineEdit>(w, 1002)->text(), "marked.bmp");
    EXPECT_EQ(Control<QLineEdit>(w, 1003)->text(), "original.bmp");
    EXPECT_EQ(Control<QLineEdit>(w, 1004)->text(), "48.1308036086791");
    EXPECT_TRUE(w.findChildren<QPushButton*>().empty());
    Keep(w, "psnr");
    // With no button to press, reject() is how the driver ends the dialog.
    w.reject();
    return w.result();
  });
  host_.RunModal(dialog);
}

}  // namespace
}  // namespace lorvessan
