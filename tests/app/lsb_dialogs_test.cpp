// The LSB key dialogs and result windows as real Qt widgets: masked lower-case key fields,
// method radios that start unchosen, the buttons that end each showing, and one session
// through the menu items.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "crypto/xor_cipher.h"
#include "dialog_test_controls.h"
#include "crypto/blowfish.h"
#include "crypto/password.h"
#include "crypto/payload_cipher.h"
#include "desktop_fixture.h"
#include "ui/command_ids.h"
#include "watermark/result.h"
#include "watermark/spatialtext.h"

namespace lorvessan::testing {
namespace {

using ResultModel = lorvessan::result;

using LsbDialogs = DesktopTest;

// The driver runs once per showing. The first OK comes without a method, so the command must
// complain and show the dialog again; the second showing picks XOR and ends the loop.
TEST_F(LsbDialogs, EncryptionDialogMasksLowersAndStartsWithoutMethod) {
  int showing = 0;
  modal_ = [&showing](DialogWidget& w) {
    ++showing;
    auto* key = Control<QLineEdit>(w, password::kIdcKey);
    auto* rekey = Control<QLineEdit>(w, password::kIdcReenteredKey);
    auto* xor_radio = Control<QRadioButton>(w, password::kIdcXor);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rekey->echoMode(), QLineEdit::Password);
    if (showing == 1) {
      EXPECT_FALSE(xor_radio->isChecked());
      EXPECT_FALSE(Control<QRadioButton>(w, password::kIdcBlowfish)->isChecked());
      // The two entries differ in case at every letter, so they agree only because both fields
      // turn what is typed into lower case.
      QTest::keyClicks(key, "ABCDefgh");
      QTest::keyClicks(rekey, "abcdEFGH");
      EXPECT_EQ(key->text(), "abcdefgh");
      return Press(w, kIdOk);  // no method chosen yet
    }
    EXPECT_EQ(key->text(), "abcdefgh");  // kept from the first showing
    xor_radio->click();
    return Press(w, kIdOk);
  };
  // Zero bytes make the cipher's work visible: 0 XOR 'a' is 'a', so eight zeros come out as the
  // eight letters of the key.
  std::vector<uint8_t> buffer(8, 0);
  EncryptOutcome outcome = EncryptPayloadWithKey(app_->host(), buffer);
  EXPECT_TRUE(outcome.done);
  EXPECT_EQ(outcome.key, "abcdefgh");
  EXPECT_EQ(showing, 2);
  EXPECT_EQ(modal_captions_.front(), "Private key Watermarking (Symmetric)");
  EXPECT_EQ(messages_, std::vector<std::string>{"Please choose an ecnryption method"});
  EXPECT_EQ(buffer, std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

TEST_F(LsbDialogs, DecryptionDialogCancelsOrDecryptsWithTheLoweredKey) {
  modal_ = [](DialogWidget& w) {
    EXPECT_EQ(Control<QLineEdit>(w, dpassword::kIdcKey)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Control<QRadioButton>(w, dpassword::kIdcXor)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(w, dpassword::kIdcBlowfish)->isChecked());
    return Press(w, kIdCancel);
  };
  // Cancel must report false and leave the buffer as it was, so the caller still holds the bytes
  // it passed in.
  std::vector<uint8_t> buffer(8, 7);
  EXPECT_FALSE(DecryptPayloadWithKey(app_->host(), buffer));
  EXPECT_EQ(buffer, std::vector<uint8_t>(8, 7));

  modal_ = [](DialogWidget& w) {
    QTest::keyClicks(Control<QLineEdit>(w, dpassword::kIdcKey), "Secret");
    Control<QRadioButton>(w, dpassword::kIdcBlowfish)->click();
    return Press(w, kIdOk);
  };
  // Sixteen bytes are two whole Blowfish blocks of 8, so no padding enters the comparison.
  const std::vector<uint8_t> plain(16, 0x42);
  std::vector<uint8_t> sealed = plain;
  // Sealed with "secret" while the dialog is given "Secret": the plain bytes return only if the
  // field lowers the capital before the key is used.
  ASSERT_TRUE(CBlowfishCipher("secret").EncryptEcb(sealed));
  EXPECT_TRUE(DecryptPayloadWithKey(app_->host(), sealed));
  EXPECT_EQ(sealed, plain);
}

TEST_F(LsbDialogs, DetailsShowTheFactsWithTheKeyMasked) {
  ResultModel details;
  details.m_file = "/tmp/note.txt";
  details.m_size = 8;
  details.m_key = "abcdefgh";
  modal_ = [](DialogWidget& w) {
    EXPECT_EQ(Control<QLineEdit>(w, ResultModel::kIdcFile)->text(), "/tmp/note.txt");
    EXPECT_EQ(Control<QLineEdit>(w, ResultModel::kIdcSize)->text(), "8");
    auto* key = Control<QLineEdit>(w, ResultModel::kIdcKey);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(key->isReadOnly());
    // With no button to press, the driver has to end this window with Escape, which must count as
    // Cancel.
    EXPECT_TRUE(w.findChildren<QPushButton*>().isEmpty());
    QTest::keyClick(&w, Qt::Key_Escape);
    return w.result();
  };
  EXPECT_EQ(app_->host().RunModal(details), kIdCancel);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"Watermark Details"});
}

TEST_F(LsbDialogs, WatermarkDialogShowsTheTextAndSaveEndsWithOk) {
  spatialtext dialog;
  // \xE9 is a single byte, the Latin-1 code of e with an acute accent, and not valid UTF-8 at this
  // place. The window must turn it into the one character U+00E9. The space after it also ends the
  // hex escape in the literal.
  dialog.m_message = "caf\xE9 text";
  modal_ = [](DialogWidget& w) {
    auto* message = Control<QPlainTextEdit>(w, spatialtext::kIdcMessage);
    EXPECT_TRUE(message->isReadOnly());
    EXPECT_EQ(message->toPlainText(), QString::fromUtf8("caf\u00e9 text"));
    EXPECT_EQ(Control<QPushButton>(w, spatialtext::kIdSave)->text(), "Save");
    // The "notText" label is the remark that the message does not look like text, so it must be
    // missing for a readable one.
    EXPECT_EQ(w.findChild<QLabel*>("notText"), nullptr);
    return Press(w, spatialtext::kIdSave);
  };
  EXPECT_EQ(app_->host().RunModal(dialog), spatialtext::kIdSave);
  EXPECT_EQ(modal_captions_, std::vector<std::string>{"Watermark"});
}

// What a wrong key gives, noise, is said to be no text message instead of shown as one.
TEST_F(LsbDialogs, NoiseIsSaidNotToLookLikeAMessage) {
  // The noise is given with its length of 10 bytes. An empty message also counts as not being
  // text, so it gets the remark just as noise does.
  struct Case {
    const char* name;
    std::string message;
    bool text;
  } cases[] = {{"text", "Hello, world\r\nline two", true},
               {"noise", std::string("\x93\x01\x8f\x1b\xa7q\x05\x81\xff\x10", 10), false},
               {"empty", "", false}};
  for (const Case& c : cases) {
    spatialtext dialog;
    dialog.m_message = c.message;
    EXPECT_EQ(dialog.LooksLikeText(), c.text) << c.name;
    modal_ = [&c](DialogWidget& w) {
      // Both sides are true for text and both false otherwise, so this checks that the label is
      // there exactly when LooksLikeText() says no.
      EXPECT_EQ(w.findChild<QLabel*>("notText") == nullptr, c.text) << c.name;
      return int(kIdCancel);
    };
    app_->host().RunModal(dialog);
  }
}

// One driver serves both commands. Embedding asks for the key and then shows the details; reading
// asks for the key and then shows the message, whose Save writes the file compared at the end.
TEST_F(LsbDialogs, HideAndReadBackThroughTheMenus) {
  const std::string image = MakeBitmap("photo.bmp", 64, 64, MakeRgb(90, 140, 200));
  const std::string hidden = temp_.File("note.txt");
  WriteFileBytes(hidden, "a hidden note");
  app_->OpenDocumentFile(QString::fromStdString(image));
  Settle();
  app_->host().SetOpenChooserForTesting(
      [&hidden](const FileDialogOptions&) { return std::vector<std::string>{hidden}; });
  app_->host().SetSaveChooserForTesting(
      [this](const FileDialogOptions&) { return std::optional<std::string>(temp_.File("out")); });

  std::string shown;
  // The windows are told apart by Id() because the two key dialogs have the same caption. The key
  // is typed as "Key2Mark" for embedding and "key2mark" for reading, and both must come to the
  // same key.
  modal_ = [&shown](DialogWidget& w) {
    if (w.model().Id() == password::kId) {
      QTest::keyClicks(Control<QLineEdit>(w, password::kIdcKey), "Key2Mark");
      QTest::keyClicks(Control<QLineEdit>(w, password::kIdcReenteredKey), "key2mark");
      Control<QRadioButton>(w, password::kIdcXor)->click();
      return Press(w, kIdOk);
    }
    if (w.model().Id() == dpassword::kId) {
      QTest::keyClicks(Control<QLineEdit>(w, dpassword::kIdcKey), "key2mark");
      Control<QRadioButton>(w, dpassword::kIdcXor)->click();
      return Press(w, kIdOk);
    }
    if (w.model().Id() == spatialtext::kId) {
      shown = Control<QPlainTextEdit>(w, spatialtext::kIdcMessage)->toPlainText().toStdString();
      return Press(w, spatialtext::kIdSave);
    }
    return int(kIdCancel);  // "Watermark Details"
  };
  QAction* embed = MenuAction(window().menuBar()->actions(), kCmdLsbKey2Embed);
  QAction* read = MenuAction(window().menuBar()->actions(), kCmdLsbKey2Read);
  ASSERT_NE(embed, nullptr);
  ASSERT_NE(read, nullptr);
  // The read follows on the same open document, so it finds the mark in the picture as the
  // embedding left it, without a save and reload between them.
  embed->trigger();
  read->trigger();
  Settle();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(modal_captions_,
            (std::vector<std::string>{"Private key Watermarking (Symmetric)", "Watermark Details",
                                      "Private key Watermarking (Symmetric)", "Watermark"}));
  // The note, then its padding (from the key and the note, not zeros) and the rest of the image.
  EXPECT_EQ(shown.rfind("a hidden note", 0), 0u) << shown;
  std::string note = "a hidden note";
  std::vector<uint8_t> padded(note.begin(), note.end());
  // The note has 13 bytes, so 16 leaves three for padding, at indexes 13 to 15. They start as
  // zeros here and FillXorPadding must fill them from the same key and note as the embedding did,
  // in lower case.
  padded.resize(16);
  FillXorPadding(padded, note.size(), "key2mark");
  // The chooser answered "out", so the .dat ending comes from the save. Just the first 16 bytes
  // are compared, as what follows depends on the picture.
  EXPECT_EQ(ReadFileBytes(temp_.File("out.dat")).substr(0, 16),
            std::string(padded.begin(), padded.end()));
}

}  // namespace
}  // namespace lorvessan::testing
