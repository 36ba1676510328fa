// The robust mark's windows as real Qt widgets: masked keys kept as typed, the fields handed
// to the model, the read-only result box.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/qt_host.h"
#include "desktop_fixture.h"
#include "dialog_test_controls.h"
#include "watermark/robust_dialogs.h"

namespace lorvessan {
namespace {

using RobustDialogs = DialogTest;

TEST_F(RobustDialogs, EmbedDialogTakesTheKeyAsTyped) {
  robustembed dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Robust [Blind] Watermark");
    auto* key = Control<QLineEdit>(w, robustembed::kIdcKey);
    auto* rekey = Control<QLineEdit>(w, robustembed::kIdcReenteredKey);
    // Password mode changes what is drawn, not what is stored: text still returns the typed
    // characters, which is how the key reaches the model intact.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rekey->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Control<QLineEdit>(w, robustembed::kIdcPsnr)->text(), "40");
    QTest::keyClicks(Control<QLineEdit>(w, robustembed::kIdcId), "Lorvessa");
    // Upper case, lower case and a space together would reveal any folding of case or trimming on
    // the way to m_key.
    QTest::keyClicks(key, "Mixed Key");
    QTest::keyClicks(rekey, "Mixed Key");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_EQ(dialog.m_id, "Lorvessa");
  EXPECT_EQ(dialog.m_key, "Mixed Key");
  EXPECT_EQ(dialog.m_rekey, "Mixed Key");
  // Problem returns an empty text when the fields can be used; here the identifier is filled in
  // and both key entries agree.
  EXPECT_EQ(dialog.Problem(), "");
}

TEST_F(RobustDialogs, ResultBoxShowsWhatWasFound) {
  robustresult box;
  RobustReadResult reading;
  // ok by itself does not mean that a mark was found. With the other fields left at their
  // defaults, the box says "No watermark found" and still shows the score.
  reading.ok = true;
  reading.score = 6.1;
  box.Show(reading);
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    auto* identifier = Control<QLineEdit>(w, robustresult::kIdcIdentifier);
    EXPECT_TRUE(identifier->isReadOnly());
    EXPECT_EQ(identifier->text(), "No watermark found");
    // The score is shown with two decimals, 6.1 as "6.10", and the scale with four. The scale was
    // not set here, so "1.0000" is its default.
    EXPECT_EQ(Control<QLineEdit>(w, robustresult::kIdcScore)->text(), "6.10");
    EXPECT_EQ(Control<QLineEdit>(w, robustresult::kIdcScale)->text(), "1.0000");
    EXPECT_EQ(Control<QPushButton>(w, kIdCancel)->text(), "Close");
    return Press(w, kIdCancel);
  });
  // The button reads "Close" but carries the Cancel id, and that id is what RunModal returns.
  EXPECT_EQ(host_.RunModal(box), kIdCancel);
}

}  // namespace
}  // namespace lorvessan
