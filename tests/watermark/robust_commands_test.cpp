// The robust mark's desktop commands as sessions: the dialog loop, the refusals, the result box.
#include <gtest/gtest.h>

#include <string>

#include "support/doc_fixture.h"
#include "support/temp_dir.h"
#include "watermark/robust_dialogs.h"
#include "watermark/robust_mark.h"

namespace lorvessan {
namespace {

using testing::DocumentSession;

// Plays the robust embed and read commands from start to finish, with scripted dialogs standing in
// for the user. Fill and Key build the answers, which are queued on the host before a command runs
// and are used up in order; Read does this for the key prompt and the result box and hands back
// what the box showed. The tests then compare messages, shown fields and pixels.
Image Photo(const std::string& name) {
  Image image;
  // ASSERT_TRUE would not compile here, since it returns without a value from a function that must
  // return an Image.
  EXPECT_TRUE(image.Load(testing::DataFile("robust/" + name))) << image.GetLastError();
  return image;
}

std::function<int(robustembed&)> Fill(std::string id, std::string key, std::string again,
                                      std::string psnr = "40") {
  // Captured by value, because the dialog opens after Fill has returned and its parameters are
  // gone.
  return [=](robustembed& d) {
    d.m_id = id;
    d.m_key = key;
    d.m_rekey = again;
    d.m_psnr = psnr;
    return kIdOk;
  };
}

std::function<int(robustkey&)> Key(std::string key) {
  return [=](robustkey& d) {
    d.m_key = key;
    return kIdOk;
  };
}

// What the result box showed.
struct Shown {
  std::string m_identifier, m_score, m_angle, m_scale;
};

class RobustCommand : public DocumentSession {
 protected:
  Shown Read(const std::string& key) {
    Shown shown;
    // The second handler writes to the local by reference, which holds because OnRobustRead runs
    // before Read returns. If the result box never opens, the fields stay empty.
    host.OnDialog<robustkey>(Key(key)).OnDialog<robustresult>([&](robustresult& d) {
      shown.m_identifier = d.m_identifier;
      shown.m_score = d.m_score;
      shown.m_angle = d.m_angle;
      shown.m_scale = d.m_scale;
      return kIdCancel;
    });
    doc->OnRobustRead();
    return shown;
  }
};

TEST_F(RobustCommand, EmbedThenReadShowsTheIdentifier) {
  Open(Photo("chelsea.jpg"));
  host.OnDialog<robustembed>(Fill("Lorvessa", "Case Kept", "Case Kept", "38"));
  doc->OnRobustEmbed();
  ASSERT_EQ(host.MessageTexts().size(), 1u);
  const std::string said = host.MessageTexts()[0];
  const std::string lead = "Robust watermark embedded at ";
  // Fatal on purpose: the substr below would throw on a message shorter than the lead.
  ASSERT_EQ(said.substr(0, lead.size()), lead);
  // stod stops at the space before "dB", so only the number is compared.
  EXPECT_NEAR(std::stod(said.substr(lead.size())), 38.0, 0.1);
  EXPECT_EQ(said.substr(said.size() - 9), " dB PSNR.");

  const Shown found = Read("Case Kept");
  EXPECT_EQ(found.m_identifier, "4c6f727665737361");  // the bytes of "Lorvessa"
  EXPECT_GE(std::stod(found.m_score), kRobustScoreBar);
  EXPECT_EQ(found.m_scale.substr(0, 3), "1.0");

  // The key is taken as typed, so the lower-case one is another key.
  EXPECT_EQ(Read("case kept").m_identifier, kRobustNotFoundText);
}

// Marked again under the same key, the picture says which identifier it carries and asks;
// no leaves it as it was, yes puts the new identifier in place of the old.
TEST_F(RobustCommand, MarkingAgainAsksFirst) {
  Open(Photo("coffee.jpg"));
  host.OnDialog<robustembed>(Fill("0123456789abcdef", "k", "k"));
  doc->OnRobustEmbed();
  const Image marked = Current();
  const std::string question =
      "The picture already carries a mark under this key, identifier 0123456789abcdef. Mark it "
      "again?";

  host.OnDialog<robustembed>(Fill("00000000000004d2", "k", "k")).AnswerMessage(kIdNo);
  doc->OnRobustEmbed();
  EXPECT_EQ(host.MessageTexts().back(), question);
  EXPECT_TRUE(testing::SamePixels(Current(), marked));

  host.OnDialog<robustembed>(Fill("00000000000004d2", "k", "k")).AnswerMessage(kIdYes);
  doc->OnRobustEmbed();
  EXPECT_EQ(host.MessageTexts().back().substr(0, 29), "Robust watermark embedded at ");
  EXPECT_EQ(Read("k").m_identifier, "00000000000004d2");
}

TEST_F(RobustCommand, AWrongFieldIsSaidAndTheDialogShownAgain) {
  Open(Photo("chelsea.jpg"));
  const Image before = Current();
  // Each answer breaks one rule: a "g" among the hex digits, keys that differ only in case, equal
  // but empty keys, and 55 dB, above the upper limit of 50. The fifth showing cancels, which ends
  // the loop with the pixels unchanged.
  host.OnDialog<robustembed>(Fill("0123456789abcdeg", "k", "k"))
      .OnDialog<robustembed>(Fill("0123456789abcdef", "k", "K"))
      .OnDialog<robustembed>(Fill("0123456789abcdef", "", ""))
      .OnDialog<robustembed>(Fill("0123456789abcdef", "k", "k", "55"))
      .OnDialog<robustembed>([](robustembed& d) {
        // Everything typed so far is still there.
        EXPECT_EQ(d.m_id, "0123456789abcdef");
        EXPECT_EQ(d.m_psnr, "55");
        return kIdCancel;
      });
  doc->OnRobustEmbed();
  const std::vector<std::string> expected = {kRobustBadIdMessage, kRobustKeysDifferMessage,
                                             kRobustEmptyKeyMessage, kRobustPsnrRangeMessage};
  EXPECT_EQ(host.MessageTexts(), expected);
  EXPECT_TRUE(testing::SamePixels(Current(), before));
}

// Copies are read down to a smaller side than pictures are marked: a crop of a marked photo.
TEST_F(RobustCommand, ASmallPictureIsRefusedBeforeAnyDialog) {
  Image small;
  ASSERT_TRUE(small.Create(300, 120, 24));
  Open(small);
  doc->OnRobustEmbed();
  doc->OnRobustRead();
  const std::vector<std::string> expected = {kRobustTooSmallMessage, kRobustTooSmallToReadMessage};
  EXPECT_EQ(host.MessageTexts(), expected);
}

}  // namespace
}  // namespace lorvessan
