// The DCT mark: the band, the threshold, the capacity, the write-back, scrambling, and the two
// document commands on real greyscale bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document/ostreldoc.h"
#include "matrix/velm_dct.h"
#include "support/doc_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "watermark/dct_watermark.h"
#include "watermark/dctdialog.h"
#include "watermark/thresh.h"

namespace lorvessan {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

// The band is the open ring between the two radii: (3, 4) lies at exactly 5 and is out, (4, 4) at
// about 5.66 is in, and (8, 9) at about 12.04 is just out.
TEST(DctBand, TheExamplesForTwenty) {
  // 5 < r < 12 for N = 20.
  const struct {
    int32_t v, u;
    bool inside;
  } cases[] = {{5, 0, false}, {0, 5, false}, {3, 4, false}, {0, 12, false},
               {6, 0, true},  {11, 0, true}, {4, 4, true},  {8, 9, false}};
  for (const auto& c : cases)
    EXPECT_EQ(InDctBand(c.v, c.u, 20), c.inside) << "(" << c.v << ", " << c.u << ")";
}

TEST(DctBand, ThresholdIsStrict) {
  const struct {
    double c;
    int32_t t;
    bool eligible;
  } cases[] = {{100, 100, false}, {-100, 100, false}, {100.001, 100, true}, {-100.5, 100, true},
               {0, 0, false},     {1e-9, 0, true},    {-1e-9, 0, true}};
  for (const auto& c : cases) EXPECT_EQ(DctEligible(c.c, c.t), c.eligible) << c.c << " vs " << c.t;
}

TEST(DctCapacity, EightBitsPerByteAgainstAFifthOfTheBuffer) {
  EXPECT_TRUE(DctMessageFits(1, 40, 1));  // 8 <= 0.2 x 40
  EXPECT_FALSE(DctMessageFits(2, 40, 1));
  EXPECT_TRUE(DctMessageFits(0, 4, 1));
  EXPECT_EQ(DctSlotCount(40, 1), 8u);
  EXPECT_EQ(DctSlotCount(12, 3), 7u);  // 7.2 truncated
}

// The first index of SetAt runs along a buffer row: (1, 0) lands in byte 1, while (0, 1) opens the
// second row at byte 4. 99.99 becomes 99, since the fraction is cut off, not rounded.
TEST(DctWriteBack, TruncatesAndClampsToTheGreyRange) {
  CMatrix block(2, 2);
  block.SetAt(0, 0, 256.4);
  block.SetAt(1, 0, -1.3);
  block.SetAt(0, 1, 99.99);
  block.SetAt(1, 1, 300.0);
  uint8_t buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  WriteDctBlock(block, buffer, 4);  // rows 4 bytes apart, the rest of each row untouched
  // 256.4 and 300 stay white and -1.3 black, instead of wrapping round.
  const uint8_t expected[8] = {255, 0, 7, 7, 99, 255, 7, 7};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), buffer));
}

TEST(DctBits, EmbedThenReadGivesTheBitsBack) {
  // Coefficients of one sign and size, so eligibility is simple to follow.
  const int32_t n = 20;
  CMatrix original(n, n);
  // Threshold 100 lies between the two sizes, so the 150s qualify and the 50s are passed over by
  // both embedding and reading.
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = 0; v < n; ++v) original.SetAt(v, u, (u + v) % 3 == 0 ? 50.0 : 150.0);
  std::vector<uint8_t> bits = {1, 0, 0, 1, 1, 1, 0, 1};
  // Embedding changes the matrix it is given, and reading needs the unmarked one to compare with,
  // so the mark goes into a copy.
  CMatrix marked(original);
  EXPECT_EQ(EmbedDctBits(marked, bits, 100), bits.size());
  // Row 0 of the band is v = 6 .. 11; 6 and 9 hold 50 and carry nothing, 7, 8, 10, 11 take
  // the first four bits.
  EXPECT_EQ(marked.GetAt(6, 0), 50.0);
  // A 1 raises the coefficient by 2 and a 0 lowers it by 2: bits 1, 0, 0, 1 turn v = 7, 8, 10, 11
  // into 152, 148, 148, 152.
  EXPECT_EQ(marked.GetAt(7, 0), 152.0);
  EXPECT_EQ(marked.GetAt(8, 0), 148.0);
  EXPECT_EQ(marked.GetAt(9, 0), 50.0);
  EXPECT_EQ(marked.GetAt(11, 0), 152.0);
  // Asks for four slots more than were written. Their coefficients equal the original's, and no
  // rise reads as 0.
  std::vector<uint8_t> slots = ReadDctSlots(marked, original, 100, 12);
  EXPECT_EQ(std::vector<uint8_t>(slots.begin(), slots.begin() + 8), bits);
  EXPECT_EQ(std::vector<uint8_t>(slots.begin() + 8, slots.end()), std::vector<uint8_t>(4, 0));
  // Slots fill a byte from the highest bit down, 11101001 being E9; the ninth does not complete a
  // byte and is dropped.
  EXPECT_EQ(DctSlotsToText({1, 1, 1, 0, 1, 0, 0, 1, 1}), "\xE9");
  // The coefficients a reading of 8 slots compares, in reading order.
  const std::vector<DctCoefficient> kept = EligibleDctCoefficients(original, 100, 8);
  ASSERT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept[0].at, 7u);
  EXPECT_EQ(kept[0].value, 150.0);
}

// Scrambling works in place on whole key-length blocks and is its own inverse, so a second press
// with the same key restores the text.
TEST(DctDialog, ScrambleTwiceRestoresAndRefusesBadKeys) {
  ScriptedHost host;
  dctdialog d;
  d.m_message = "Hello World!";  // 12 bytes: only the first 8 are scrambled
  d.m_key = "31415926";
  d.OnScramble(host);
  EXPECT_EQ(d.m_status, "Scrambled");
  EXPECT_NE(d.m_message.substr(0, 8), "Hello Wo");
  EXPECT_EQ(d.m_message.substr(8), "rld!");
  d.OnScramble(host);
  EXPECT_EQ(d.m_message, "Hello World!");

  dctdialog shorter;
  shorter.m_message = "short";
  shorter.m_key = "12345678";
  shorter.OnScramble(host);
  dctdialog seven;
  seven.m_message = "long enough message";
  seven.m_key = "1234567";
  seven.OnScramble(host);
  EXPECT_EQ(host.MessageTexts(),
            (std::vector<std::string>{"Key can't be longer than the message!", "8 - digits"}));
  EXPECT_EQ(shorter.m_message, "short");
  EXPECT_EQ(seven.m_status, "UnScrambled");
}

TEST(DctBits, LargestThresholdIsTheLastAtWhichEveryBitFindsACoefficient) {
  const int32_t n = 24;
  CMatrix coefficients(n, n);
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = 0; v < n; ++v)
      coefficients.SetAt(v, u, double((u * 37 + v * 61) % 301) - 150.5);
  for (size_t bit_count : {size_t(1), size_t(8), size_t(60), size_t(100)}) {
    const std::vector<uint8_t> bits(bit_count, 1);
    const int32_t largest = LargestDctThreshold(coefficients, bit_count);
    ASSERT_GE(largest, 0) << bit_count;
    CMatrix at(coefficients), above(coefficients);
    EXPECT_EQ(EmbedDctBits(at, bits, largest), bit_count) << bit_count;
    EXPECT_LT(EmbedDctBits(above, bits, largest + 1), bit_count) << bit_count;
  }
  // More bits than the band has coefficients: no threshold helps.
  EXPECT_EQ(LargestDctThreshold(coefficients, size_t(n) * n), -1);
}

class DctCommand : public ::testing::Test {
 protected:
  // A greyscale image of random grey levels in 30..225, so the round trip never wraps.
  static Image Noise(uint32_t w, uint32_t h) { return testing::NoiseImage(w, h, 8, 5, 30, 196); }
  std::string Save(const Image& image, const std::string& name) {
    std::string path = dir_.File(name);
    EXPECT_TRUE(image.Save(path, kFormatBmp)) << image.GetLastError();
    return path;
  }
  static std::function<int(dctdialog&)> Message(std::string text) {
    return [text](dctdialog& d) {
      d.m_message = text;
      return kIdOk;
    };
  }
  static std::function<int(thresh&)> Threshold(int32_t t) {
    return [t](thresh& d) {
      d.m_threshold = t;
      return kIdOk;
    };
  }
  std::string Read(COstrelDoc& doc, const std::string& original, int32_t t) {
    std::string text;
    host_.ChooseFile(original)
        .OnDialog<thresh>(Threshold(t))
        .OnDialog<dctdialog>([&](dctdialog& d) {
          text = d.m_message;
          return kIdOk;
        });
    doc.OnDctRead();
    return text;
  }

  TempDir dir_;
  ScriptedHost host_;
};

TEST_F(DctCommand, EmbedThenReadReturnsTheMessageFirst) {
  std::string original = Save(Noise(120, 100), "grey.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  const std::string message = "Lorvessan \xE9t\xE9 2026";
  host_.OnDialog<dctdialog>(Message(message)).OnDialog<thresh>(Threshold(40));
  doc.OnDctEmbed();
  EXPECT_EQ(host_.ProgressSteps(), 2 * 100);

  std::string text = Read(doc, original, 40);
  // The reading does not know the message length and fills the capacity: 0.2 x 120 x 100 = 2400
  // bits give 300 bytes, of which the first 18 are the message.
  EXPECT_EQ(text.size(), size_t(0.2 * 120 * 100) / 8);
  EXPECT_EQ(text.substr(0, message.size()), message);
  EXPECT_EQ(host_.FileDialogs().back().initial_name, "Enter the original image");
  // Another threshold picks other coefficients.
  EXPECT_NE(Read(doc, original, 60).substr(0, message.size()), message);
  EXPECT_TRUE(host_.MessageTexts().empty());
  EXPECT_TRUE(host_.ScriptDone());
}

TEST_F(DctCommand, AThresholdTooHighIsRefusedWithTheOneThatFits) {
  std::string original = Save(Noise(96, 96), "grey.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  const Image before = *doc.GetImage();
  const std::string message = "whole message";
  host_.OnDialog<dctdialog>(Message(message)).OnDialog<thresh>(Threshold(100000));
  doc.OnDctEmbed();
  ASSERT_EQ(host_.MessageTexts().size(), 1u);
  const std::string refusal = host_.MessageTexts()[0];
  EXPECT_EQ(refusal.rfind(
                "Only 0 of the message's 104 bits find a coefficient above threshold 100000", 0),
            0u)
      << refusal;
  EXPECT_TRUE(testing::SamePixels(*doc.GetImage(), before));
  // The threshold the refusal names places the whole message, and it reads back.
  const std::string marker = "fits at threshold ";
  const size_t at = refusal.find(marker);
  ASSERT_NE(at, std::string::npos) << refusal;
  const int32_t largest = std::stoi(refusal.substr(at + marker.size()));
  host_.OnDialog<dctdialog>(Message(message)).OnDialog<thresh>(Threshold(largest));
  doc.OnDctEmbed();
  EXPECT_EQ(host_.MessageTexts().size(), 1u);
  EXPECT_EQ(Read(doc, original, largest).substr(0, message.size()), message);
}

TEST_F(DctCommand, ScrambledMessageReadsBackAfterScramblingAgain) {
  std::string original = Save(Noise(64, 64), "grey.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  // A whole number of key blocks: the text read back is longer than the message, so a short
  // tail, left plain when embedding, would be scrambled by the second press.
  const std::string message = "(c) Velm 2026 ok";
  host_
      .OnDialog<dctdialog>([&](dctdialog& d) {
        d.m_message = message;
        d.m_key = "20261231";
        d.OnScramble(host_);
        return kIdOk;
      })
      .OnDialog<thresh>(Threshold(30));
  doc.OnDctEmbed();
  std::string restored;
  host_.ChooseFile(original).OnDialog<thresh>(Threshold(30)).OnDialog<dctdialog>([&](dctdialog& d) {
    EXPECT_NE(d.m_message.substr(0, 8), message.substr(0, 8));
    d.m_key = "20261231";
    d.OnScramble(host_);
    restored = d.m_message;
    return kIdOk;
  });
  doc.OnDctRead();
  EXPECT_EQ(restored.substr(0, message.size()), message);
  EXPECT_TRUE(host_.MessageTexts().empty());
}

TEST_F(DctCommand, EmptyMessageStillGoesThroughTheTruncatingWriteBack) {
  std::string original = Save(Noise(50, 40), "grey.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  host_.OnDialog<dctdialog>(Message("")).OnDialog<thresh>(Threshold(100));
  doc.OnDctEmbed();
  Image before;
  before.Load(original);
  for (size_t i = 0; i < before.GetBufferSize(); ++i) {
    // For example, 137 may return from the two transforms as 136.9999 and be cut to 136.
    int change = int(doc.GetImage()->GetBits(0)[i]) - int(before.GetBits(0)[i]);
    EXPECT_TRUE(change == 0 || change == -1) << "byte " << i;  // truncation, never rounding up
  }
}

TEST_F(DctCommand, RefusalsShowTheirMessagesAndLeaveThePixels) {
  Image colour;
  colour.Create(40, 40, 24);
  COstrelDoc rgb(host_);
  rgb.LoadImageFile(Save(colour, "rgb.bmp"));
  rgb.OnDctEmbed();
  rgb.OnDctRead();

  std::string original = Save(Noise(40, 10), "small.bmp");  // 0.2 x 40 x 10 = 80 bits
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  host_.OnDialog<dctdialog>(Message(std::string(11, 'x')));
  doc.OnDctEmbed();
  host_.OnDialog<dctdialog>(Message(std::string(10, 'x'))).OnDialog<thresh>(Threshold(0));
  doc.OnDctEmbed();  // exactly 80 bits fit the size, but the band has too few coefficients
  host_.ChooseFile(Save(Noise(40, 11), "other.bmp"));
  doc.OnDctRead();
  host_.CancelFile();
  doc.OnDctRead();
  host_.PressOnNextDialog(kIdCancel);
  doc.OnDctEmbed();
  EXPECT_EQ(host_.MessageTexts(),
            (std::vector<std::string>{
                "Image must be Grayscale", "This image is not Grayscale",
                "Text probably doesn't fit to image",
                "Only 25 of the message's 80 bits find a coefficient above threshold 0: "
                "nothing was embedded.\nThe message does not fit in this image at any "
                "threshold.",
                "Cannot read watermark.\nThe original image must have the "
                "same number of pixels"}));
  EXPECT_TRUE(host_.ScriptDone());
}

}  // namespace
}  // namespace lorvessan
