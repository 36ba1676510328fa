// Sealed files and steganalysis reached from the menus, their windows answered on real widgets.
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "desktop_fixture.h"
#include "ui/command_ids.h"
#include "watermark/sealed.h"
#include "watermark/sealed_commands.h"

namespace lorvessan::testing {
namespace {

using SealedSession = DesktopTest;

// Sends key events instead of setting the text, so the field reacts as it does to a person. A
// control that is not found is skipped silently, and a wrong id shows up only in later checks.
void Type(DialogWidget& w, int control, const char* text) {
  if (auto* edit = w.findChild<QLineEdit*>(QString::number(control))) QTest::keyClicks(edit, text);
}

// One document goes through all the steps, so their order matters: hide, find, refuse JPEG,
// analyse. Each step sets modal_ before its menu action, because the action runs the dialog, and
// messages_ keeps growing from step to step.
TEST_F(SealedSession, HideFindAndKeepItFromLossySaves) {
  app_->OpenDocumentFile(QString::fromStdString(MakeBitmap("photo.bmp", 120, 90, [](int x, int y) {
    return MakeRgb(uint8_t(40 + x), uint8_t(60 + y), 90);
  })));
  Settle();
  ASSERT_NE(ActiveFrame(), nullptr);
  COstrelDoc& doc = ActiveFrame()->document();
  WriteFileBytes(temp_.File("note.txt"), "for your eyes");
  app_->host().SetOpenChooserForTesting([this](const FileDialogOptions&) {
    return std::vector<std::string>{temp_.File("note.txt")};
  });
  modal_ = [](DialogWidget& w) {
    // The same key goes into both fields, with a letter outside ASCII to exercise its encoding.
    Type(w, sealkey::kIdcKey, "Öffne dich");
    Type(w, sealkey::kIdcReenteredKey, "Öffne dich");
    w.findChild<QPushButton*>(QString::number(kIdOk))->click();
    return w.result();
  };
  MenuAction(window().menuBar()->actions(), kCmdSealedEmbed)->trigger();
  ASSERT_TRUE(doc.m_sealed);
  ASSERT_EQ(messages_.size(), 1u);
  // rfind with position 0 is a prefix test. The text "for your eyes" is 13 bytes long.
  EXPECT_EQ(messages_[0].rfind("\"note.txt\" (13 bytes) is hidden.", 0), 0u) << messages_[0];

  std::string shown_name;
  // Reading brings up two windows through this one driver: first the key, then the file found. The
  // name field exists only in the second, so its presence tells them apart.
  modal_ = [&shown_name](DialogWidget& w) {
    if (auto* name = w.findChild<QLineEdit*>(QString::number(sealedfile::kIdcName))) {
      shown_name = name->text().toStdString();
      w.findChild<QPushButton*>(QString::number(sealedfile::kIdSave))->click();
    } else {
      Type(w, sealkey::kIdcKey, "Öffne dich");
      w.findChild<QPushButton*>(QString::number(kIdOk))->click();
    }
    return w.result();
  };
  std::string offered;
  app_->host().SetSaveChooserForTesting([&](const FileDialogOptions& o) {
    offered = o.initial_name;
    return std::optional<std::string>(temp_.File("found.txt"));
  });
  MenuAction(window().menuBar()->actions(), kCmdSealedRead)->trigger();
  // The name hidden with the content comes back in the window and as the suggested save name.
  EXPECT_EQ(shown_name, "note.txt");
  EXPECT_EQ(offered, "note.txt");
  EXPECT_EQ(ReadFileBytes(temp_.File("found.txt")), "for your eyes");
  // The key typed here is the UTF-8 text a key file holds for the command line.
  EXPECT_EQ(ReadSealedFile(*doc.GetImage(),
                           "\xC3\x96"
                           "ffne dich",
                           SealLimits::Interactive())
                .status,
            SealedReadStatus::kFound);

  // JPEG would lose the file: refused before any file is asked for.
  offered = "untouched";
  // The save chooser set above is still in place and would overwrite "untouched" if it were asked.
  MenuAction(window().menuBar()->actions(), kCmdSaveAsJpeg)->trigger();
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_NE(messages_[1].find("cannot be saved as JPEG"), std::string::npos) << messages_[1];
  EXPECT_EQ(offered, "untouched");

  std::string report;
  modal_ = [&report](DialogWidget& w) {
    if (auto* text = w.findChild<QPlainTextEdit*>("921"))
      report = text->toPlainText().toStdString();
    return int(kIdOk);
  };
  MenuAction(window().menuBar()->actions(), kCmdSteganalysis)->trigger();
  // The report must start with the chi-square line, and "blue" must begin a line of its own.
  EXPECT_EQ(report.rfind("chi-square\t", 0), 0u) << report;
  EXPECT_NE(report.find("\nblue\t"), std::string::npos);
  EXPECT_EQ(modal_captions_.back(), "Steganalysis");
}

}  // namespace
}  // namespace lorvessan::testing
