// The patchwork and DCT dialogs as real Qt widgets: digits-only fields, the read-only result
// box, and "Scramble" running the core handler with the fields exchanged around it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "dialog_test_controls.h"
#include "app/qt_host.h"
#include "desktop_fixture.h"
#include "ui/command_ids.h"
#include "watermark/dctdialog.h"
#include "watermark/seed.h"
#include "watermark/statistical.h"
#include "watermark/thresh.h"

namespace lorvessan {
namespace {

using MarksDialogs = DialogTest;

// Typing goes through keyClicks because the digit filter acts on keystrokes: of "-4a2" the minus
// and the letter are dropped one by one, leaving "42".
TEST_F(MarksDialogs, SeedFieldTakesDigitsOnly) {
  seed dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Enter Seed");
    auto* edit = Control<QLineEdit>(w, seed::kSeedControl);
    EXPECT_EQ(edit->text(), QString::number(seed::kDefaultSeed));
    // Without clearing, the typed digits would be added to the default seed already in the field.
    edit->clear();
    QTest::keyClicks(edit, "-4a2");
    EXPECT_EQ(edit->text(), "42");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_EQ(dialog.m_seed, 42);
}

// The box only displays what its model is given: names, sums and verdict are all set beforehand
// and must appear unchanged, with the sums as plain decimal text.
TEST_F(MarksDialogs, StatisticalBoxShowsNamesSumsAndVerdict) {
  statistical box;
  box.m_current_file = "marked.bmp";
  box.m_original_file = "photo.bmp";
  box.m_current_sum = 41234;
  box.m_original_sum = 1234;
  box.m_verdict = "This image is watermarked. Thanks for not copying";
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Statistical Watermark");
    EXPECT_EQ(Control<QLineEdit>(w, statistical::kCurrentFileControl)->text(), "marked.bmp");
    EXPECT_EQ(Control<QLineEdit>(w, statistical::kOriginalFileControl)->text(), "photo.bmp");
    EXPECT_EQ(Control<QLineEdit>(w, statistical::kCurrentSumControl)->text(), "41234");
    EXPECT_EQ(Control<QLineEdit>(w, statistical::kOriginalSumControl)->text(), "1234");
    auto* verdict = Control<QLineEdit>(w, statistical::kVerdictControl);
    EXPECT_TRUE(verdict->isReadOnly());
    EXPECT_EQ(verdict->text(), "This image is watermarked. Thanks for not copying");
    // The button labelled "Close" carries kIdCancel, so closing the box is reported as a cancel
    // and callers get no separate number for it.
    EXPECT_EQ(Control<QPushButton>(w, kIdCancel)->text(), "Close");
    return Press(w, kIdCancel);
  });
  EXPECT_EQ(host_.RunModal(box), kIdCancel);
}

// Each click on Scramble passes the fields to the model, runs OnScramble and puts the result back,
// while the window stays open. The test presses it once with a message that is too short and once
// with a good one, then undoes the result on a second model.
TEST_F(MarksDialogs, ScrambleRunsOnWhatWasTypedAndKeepsEveryByte) {
  dctdialog dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Verification Information - Discrete Cosine Transform");
    auto* message = Control<QPlainTextEdit>(w, dctdialog::kMessageControl);
    auto* key = Control<QLineEdit>(w, dctdialog::kKeyControl);
    auto* status = Control<QLineEdit>(w, dctdialog::kStatusControl);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(status->text(), "UnScrambled");
    message->setPlainText("ab");
    // The "x" is filtered out, so nine keystrokes leave an eight-digit key. Against the
    // two-character message "ab" the first click must be refused.
    QTest::keyClicks(key, "1x2345678");
    EXPECT_EQ(key->text(), "12345678");
    Control<QPushButton>(w, dctdialog::kScrambleControl)->click();  // key longer than message
    // Replaces only the message; the key stays from before. With its break stored as CR LF the
    // text is 10 + 2 + 4 = 16 bytes, longer than the key.
    message->setPlainText("Owner 2026\nVelm");
    Control<QPushButton>(w, dctdialog::kScrambleControl)->click();
    EXPECT_EQ(status->text(), "Scrambled");
    // The first bytes show the change: 'O' (0x4F) ^ '1' (0x31) is 0x7E, and the space (0x20) ^ '6'
    // (0x36) is 0x16, a control byte that the text widget must carry without loss.
    EXPECT_NE(message->toPlainText().left(8), "Owner 20");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  // Exactly one message: the refusal of the short text. The second click must add none.
  EXPECT_EQ(messages_, std::vector<std::string>{"Key can't be longer than the message!"});
  // "Owner 20" ^ "12345678" holds control bytes; they come back exactly.
  dctdialog again;
  // XOR with the same key twice gives the original back, so a byte lost or altered on the way
  // through the widget and OK would show here. OnScramble is called directly, without a window,
  // which keeps the second pass free of any field conversion.
  again.m_message = dialog.m_message;
  again.m_key = "12345678";
  again.OnScramble(host_);
  EXPECT_EQ(again.m_message, "Owner 2026\r\nVelm");  // a typed break is a CR LF pair
}

// The DCT message keeps Windows line breaks: each typed break is CR LF, and a
// message holding CR LF pairs (read from the pixels) shows one break for each, unchanged on OK.
TEST_F(MarksDialogs, TheDctMessageBreaksLinesWithCarriageReturnLineFeed) {
  // The rows cover typing into an empty message, pressing OK without touching a stored one, and
  // typing text that ends in a break, which must keep its final CR LF.
  struct Case {
    std::string field;   // what the dialog starts with
    QString typed;       // typed over it, or empty to leave it
    QString shown;       // what the field shows first
    std::string result;  // the message after OK
  } cases[] = {
      {"", "first\nsecond\nthird", "", "first\r\nsecond\r\nthird"},
      {"read\r\nback", "", "read\nback", "read\r\nback"},
      {"read\r\nback", "read\nback\n", "read\nback", "read\r\nback\r\n"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its expected result, since all rows share the same checks.
    SCOPED_TRACE(c.result);
    dctdialog dialog;
    dialog.m_message = c.field;
    QString shown;
    // The driver refers to this round's `c` and `shown`, so it is installed anew before each
    // RunModal.
    host_.SetModalDriverForTesting([&](DialogWidget& w) {
      auto* message = Control<QPlainTextEdit>(w, dctdialog::kMessageControl);
      shown = message->toPlainText();
      if (!c.typed.isEmpty()) message->setPlainText(c.typed);
      return Press(w, kIdOk);
    });
    EXPECT_EQ(host_.RunModal(dialog), kIdOk);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(dialog.m_message, c.result);
  }
}

// A long caption fits the window's title bar: the window is at least as wide as its title.
TEST_F(MarksDialogs, TheWindowIsWideEnoughForItsTitle) {
  dctdialog dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Verification Information - Discrete Cosine Transform");
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    EXPECT_GE(w.width(), title.horizontalAdvance(w.windowTitle()));
    return int(kIdCancel);
  });
  host_.RunModal(dialog);
}

// The same model is shown twice: Escape must leave the value at 100 although the field already
// reads 250, and OK must then store 250.
TEST_F(MarksDialogs, ThresholdHasOnlyOkAndKeepsItsValueOnEscape) {
  thresh dialog;
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Threshold");
    auto* edit = Control<QLineEdit>(w, thresh::kThresholdControl);
    EXPECT_EQ(edit->text(), "100");
    // The single button is OK, so giving up the edit is left to the Escape route taken below.
    EXPECT_EQ(w.findChildren<QPushButton*>().size(), 1);
    edit->setText("250");
    w.reject();  // Escape: the field is not read back
    return w.result();
  });
  host_.RunModal(dialog);
  EXPECT_EQ(dialog.m_threshold, 100);
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    auto* edit = Control<QLineEdit>(w, thresh::kThresholdControl);
    // The second showing starts from the model's 100 again; without clearing, the keys would be
    // added to that text.
    edit->clear();
    QTest::keyClicks(edit, "250");
    return Press(w, kIdOk);
  });
  EXPECT_EQ(host_.RunModal(dialog), kIdOk);
  EXPECT_EQ(dialog.m_threshold, 250);
}

// The menu items reach the document commands, whose dialogs and progress the desktop shows.
class MarksMenus : public testing::DesktopTest {
 protected:
  // Triggers the first action under the window that carries `command` as its data and opens no
  // submenu. It returns at once because the same command can also sit on the toolbar, and a second
  // trigger would run it twice. A missing action fails the test without stopping it.
  void Trigger(int command) {
    for (QAction* a : window().findChildren<QAction*>())
      if (a->data().toInt() == command && !a->menu()) {
        a->trigger();
        Settle();
        return;
      }
    ADD_FAILURE() << "no action for " << command;
  }
};

// Embeds the patchwork mark through the menu, counts the changed bytes against the file on disk,
// then reads the mark by comparing the document with that same file.
TEST_F(MarksMenus, PatchworkFromTheMenusEmbedsAndReads) {
  // The channels run over 20 to 219, 30 to 129 and 100 to 199, so the casts to uint8_t never wrap
  // and no value starts at 0 or 255.
  std::string path = MakeBitmap("photo.bmp", 200, 100, [](int x, int y) {
    return MakeRgb(uint8_t(20 + x % 200), uint8_t(30 + y), uint8_t(100 + (x + y) % 100));
  });
  COstrelDoc* doc = app_->OpenDocumentFile(QString::fromStdString(path));
  ASSERT_NE(doc, nullptr);
  Settle();
  std::string verdict;
  // The verdict field exists in just one of these windows, so it is looked up without Control,
  // which would record a failure in the seed dialog. The text must be copied here, while the
  // window still exists.
  modal_ = [&verdict](DialogWidget& w) {
    if (auto* box = w.findChild<QLineEdit*>(QString::number(statistical::kVerdictControl)))
      verdict = box->text().toStdString();
    return Press(w, w.windowTitle() == "Enter Seed" ? kIdOk : kIdCancel);
  };
  Trigger(kCmdPatchworkEmbed);
  Image before;
  // The document's change is in memory only, so loading the path again gives the untouched pixels.
  ASSERT_TRUE(before.Load(path));
  // The loop runs to the size of the reloaded image and indexes both buffers, so it relies on the
  // two having the same layout.
  size_t changed = 0;
  for (size_t i = 0; i < before.GetBufferSize(); ++i)
    changed += doc->GetImage()->GetBits(0)[i] != before.GetBits(0)[i];
  // 200 x 100 is 20000 pixels, and rows of 600 bytes need no padding. The expected count is
  // therefore one changed byte per pixel on average, out of three.
  EXPECT_EQ(changed, 20000u);

  // Reading asks for the original image to compare with; the unmarked file serves as that.
  app_->host().SetOpenChooserForTesting(
      [path](const FileDialogOptions&) { return std::vector<std::string>{path}; });
  Trigger(kCmdPatchworkRead);
  // Embedding asks for the seed once; reading asks for it again and then shows the result box.
  EXPECT_EQ(modal_captions_,
            (std::vector<std::string>{"Enter Seed", "Enter Seed", "Statistical Watermark"}));
  EXPECT_EQ(verdict, "This image is watermarked. Thanks for not copying");
  EXPECT_TRUE(messages_.empty());
  app_->CloseDocument(*doc);
  Settle();
}

}  // namespace
}  // namespace lorvessan
