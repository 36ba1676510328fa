// The visible text mark through the view command and its dialog.
#include <gtest/gtest.h>

#include "image/ops.h"
#include "support/doc_fixture.h"
#include "watermark/text.h"
#include "watermark/visible_text.h"

namespace lorvessan::testing {
namespace {

// These colours serve as text and background throughout. White is also the colour a new text
// dialog starts with, so it is the default in Type below.
const RGBQuad kWhite = MakeRgb(255, 255, 255);
const RGBQuad kBlack = MakeRgb(0, 0, 0);

// Fills in the dialog and presses OK. Everything is captured by copy, because the host calls the
// answer later, from inside OnVisibleText.
std::function<int(text&)> Type(std::string words, int position, RGBQuad colour = kWhite) {
  return [=](text& d) {
    d.m_text = words;
    d.m_position = position;
    d.m_red = colour.rgbRed, d.m_green = colour.rgbGreen, d.m_blue = colour.rgbBlue;
    return kIdOk;
  };
}

// Columns and top-down rows of every pixel that is not the background.
struct Box {
  // The limits start beyond any picture, so the first pixel found replaces them all. With a count
  // of 0 they keep these values and mean nothing.
  int count = 0, min_x = 1 << 30, max_x = -1, min_row = 1 << 30, max_row = -1;
  std::vector<RGBQuad> colours;
};
Box Changed(const Image& image, RGBQuad background) {
  Box b;
  const int h = int(image.GetHeight());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < int(image.GetWidth()); ++x) {
      const RGBQuad c = image.GetPixelColor(x, y, false);
      if (c == background) continue;
      ++b.count;
      if (std::find(b.colours.begin(), b.colours.end(), c) == b.colours.end())
        b.colours.push_back(c);
      b.min_x = std::min(b.min_x, x), b.max_x = std::max(b.max_x, x);
      b.min_row = std::min(b.min_row, h - 1 - y), b.max_row = std::max(b.max_row, h - 1 - y);
    }
  return b;
}

TEST(TextPlacement, FollowsTheTable) {
  const TextExtent e{40, 16};
  struct Case {
    int position;
    int32_t x, y, height, weight;
  };
  const Case cases[] = {
      {kPositionUpLeft, 8, 24, 15, 600},
      {kPositionUpRight, 200 - 40 - 8, 24, 15, 600},
      {kPositionDownLeft, 8, 92, 15, 600},
      {kPositionDownRight, 152, 92, 15, 600},
      {kPositionCorner, 24, 92, 15, 600},
      {kPositionCenter, 80, 58, 20, 900},
      {77, 80, 58, 20, 900},
  };
  for (const Case& c : cases) {
    TextPlacement p = PlaceVisibleText(c.position, 200, 100, e, TextStampStyle{});
    EXPECT_EQ(p.x, c.x) << c.position;
    EXPECT_EQ(p.y, c.y) << c.position;
    EXPECT_EQ(p.font.height, c.height) << c.position;
    EXPECT_EQ(p.font.weight, c.weight) << c.position;
    EXPECT_EQ(p.font.name, "Arial");
  }
  // Odd differences truncate toward zero: (7 - 40) / 2 = -16, (5 + 16) / 2 = 10.
  TextPlacement small = PlaceVisibleText(kPositionCenter, 7, 5, e, TextStampStyle{});
  EXPECT_EQ(small.x, -16);
  EXPECT_EQ(small.y, 10);
}

TEST(TextColourCheck, StepsThroughTheCycleUntilTheColourIsFree) {
  Image image = UniformImage(100, 40, kWhite);
  const TextExtent e{30, 16};
  // Box: columns 10..39, top-down rows 15..30 (library rows 9..24).
  EXPECT_EQ(CheckTextColor(image, 10, 30, e, kWhite), MakeRgb(149, 155, 255));
  // Pixel (39, 9) is the bottom right corner of the box and (10, 24) its top left, so these two
  // steps also prove that the borders are inclusive. Top-down row 30 of 40 is library row 39 - 30
  // = 9.
  image.SetPixelColor(39, 9, MakeRgb(149, 155, 255));
  EXPECT_EQ(CheckTextColor(image, 10, 30, e, kWhite), MakeRgb(43, 55, 255));
  image.SetPixelColor(10, 24, MakeRgb(43, 55, 255));
  EXPECT_EQ(CheckTextColor(image, 10, 30, e, kWhite), MakeRgb(193, 211, 255));
  // Just outside the box does not count.
  image.SetPixelColor(10, 25, MakeRgb(193, 211, 255));
  // One column to the right of the box; the pixel set before it lies one row above. The colour
  // returned must stay the same as in the previous check.
  image.SetPixelColor(40, 9, MakeRgb(193, 211, 255));
  EXPECT_EQ(CheckTextColor(image, 10, 30, e, kWhite), MakeRgb(193, 211, 255));
  // A colour absent from the box is kept exactly.
  EXPECT_EQ(CheckTextColor(image, 10, 30, e, MakeRgb(1, 2, 3)), MakeRgb(1, 2, 3));
}

TEST(TextColourCheck, EndsWhenEveryColourOfTheCycleIsPresent) {
  Image image = UniformImage(128, 1, kBlack);
  RGBQuad c = kWhite;
  // Puts each colour of the cycle into one pixel of the single row, so the box of 128 x 1 leaves
  // no free colour to find.
  for (int i = 0; i < kTextColorCycle; ++i, c = StepTextColor(c)) image.SetPixelColor(i, 0, c);
  EXPECT_EQ(c, kWhite);  // the cycle closes after 128 steps
  RGBQuad last = kWhite;
  for (int i = 0; i < kTextColorCycle - 1; ++i) last = StepTextColor(last);
  // With no free colour the search must still end. It gives up after 127 steps and returns the
  // colour reached there, although the picture contains it; one more step would be white again.
  EXPECT_EQ(CheckTextColor(image, 0, 0, TextExtent{128, 1}, kWhite), last);
}

// A separate fixture name keeps these tests apart from the plain TEST groups; the session members
// are new for each test.
class VisibleText : public DocumentSession {};

TEST_F(VisibleText, CentreStampKeepsTheChosenColourOnAnotherBackground) {
  Open(UniformImage(200, 80, kBlack));
  host.OnDialog<text>(Type("Lorvessan", kPositionCenter, MakeRgb(255, 0, 0)));
  view->OnVisibleText();
  const Box b = Changed(Current(), kBlack);
  ASSERT_GT(b.count, 50);
  ASSERT_EQ(b.colours.size(), 1u);
  EXPECT_EQ(b.colours[0], MakeRgb(255, 0, 0));
  const TextExtent e = MeasureDefaultText("Lorvessan");
  // Centre anchor: left edge (W - cx) / 2, bottom row (H + cy) / 2, font cell 20.
  EXPECT_GE(b.min_x, (200 - e.cx) / 2);
  EXPECT_LE(b.max_row, (80 + e.cy) / 2);
  EXPECT_GE(b.min_row, (80 + e.cy) / 2 - 20 + 1);
  EXPECT_EQ(repaints, 1);
  // The undo image equals the untouched picture, so the snapshot was taken before the text was
  // drawn.
  EXPECT_TRUE(SamePixels(*doc->GetUndoImage(), UniformImage(200, 80, kBlack)));
  EXPECT_TRUE(host.MessageTexts().empty());
}

TEST_F(VisibleText, WhiteOverWhiteIsDrawnInTheSteppedColour) {
  Open(UniformImage(160, 60, kWhite));
  host.OnDialog<text>(Type("Mark", kPositionUpLeft));
  view->OnVisibleText();
  const Box b = Changed(Current(), kWhite);
  ASSERT_EQ(b.colours.size(), 1u);
  // The first step from white in the colour cycle. Drawn in white, the text would leave nothing to
  // see.
  EXPECT_EQ(b.colours[0], MakeRgb(149, 155, 255));
  const TextExtent e = MeasureDefaultText("Mark");
  EXPECT_GE(b.min_x, 8);
  // The upper left anchor puts the bottom row at the text height plus the margin of 8.
  EXPECT_LE(b.max_row, e.cy + 8);
}

TEST_F(VisibleText, TextAsWideAsTheImageIsDrawnOneWiderIsRefused) {
  const std::string words = "Watermark";
  // Taken from the measurement and not written as a number, so the limit tested stays exact if the
  // font metrics change.
  const uint32_t cx = uint32_t(MeasureDefaultText(words).cx);
  Open(UniformImage(cx, 40, kBlack));
  host.OnDialog<text>(Type(words, kPositionCenter));
  view->OnVisibleText();
  EXPECT_GT(Changed(Current(), kBlack).count, 0);
  EXPECT_TRUE(host.MessageTexts().empty());

  Open(UniformImage(cx - 1, 40, kBlack));
  // The corner position is tried as well because it draws a second, turned copy and must pass the
  // same width check.
  for (int position : {kPositionCenter, kPositionCorner}) {
    host.OnDialog<text>(Type(words, position));
    view->OnVisibleText();
    EXPECT_EQ(Changed(Current(), kBlack).count, 0);
    // The height is 40, so a picture left turned by a quarter after the refusal would show up as a
    // changed width.
    EXPECT_EQ(Current().GetWidth(), cx - 1);
  }
  EXPECT_EQ(host.MessageTexts(),
            (std::vector<std::string>{"Text doesn't fit on image", "Text doesn't fit on image"}));
}

TEST_F(VisibleText, CornerGivesTwoCopiesAndKeepsOrientation) {
  Image picture = UniformImage(220, 120, kBlack);
  picture.SetPixelColor(0, 0, MakeRgb(1, 2, 3));  // bottom-left marker
  Open(picture);
  host.OnDialog<text>(Type("Corner", kPositionCorner));
  view->OnVisibleText();
  Image& image = Current();
  ASSERT_EQ(image.GetWidth(), 220u);
  ASSERT_EQ(image.GetHeight(), 120u);
  EXPECT_EQ(image.GetPixelColor(0, 0, false), MakeRgb(1, 2, 3));
  const TextExtent e = MeasureDefaultText("Corner");
  // The flat copy: left edge W - cx - 8, bottom row H - 8.
  int flat = 0, turned = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 220; ++x) {
      const RGBQuad c = image.GetPixelColor(x, y, false);
      if (c == kBlack || c == MakeRgb(1, 2, 3)) continue;
      const int row = 119 - y;
      if (row > 120 - 8 - 15 && row <= 120 - 8 && x >= 220 - e.cx - 8) ++flat;
      // The turned copy runs up the right edge, its box from column W - 8 - 15 to W - 8,
      // starting cy + 8 above the bottom edge.
      else if (x >= 220 - 8 - 15 && x < 220 - 8 + 1 && row < 120 - e.cy - 8 + 1)
        ++turned;
      else
        ADD_FAILURE() << "stray pixel at " << x << "," << row;
    }
  EXPECT_GT(flat, 30);
  EXPECT_GT(turned, 30);
}

TEST_F(VisibleText, CancelChangesNothing) {
  Open(UniformImage(50, 30, kBlack));
  Image before = Current();
  Current().SetPixelColor(1, 1, kWhite);  // pretend a change since the snapshot
  host.PressOnNextDialog(kIdCancel);
  view->OnVisibleText();
  // The undo image still shows the state before the change above, so cancelling took no new
  // snapshot.
  EXPECT_TRUE(SamePixels(*doc->GetUndoImage(), before));
  EXPECT_EQ(repaints, 0);
}

TEST(TextDialog, ButtonsAndFreshColour) {
  text dialog;
  EXPECT_EQ(dialog.Color(), kWhite);
  EXPECT_EQ(dialog.m_position, kPositionCenter);
  dialog.OnCopyright();
  EXPECT_EQ(dialog.m_text, "\xA9");
  dialog.m_text = "Ann ";
  // The button appends to the text already typed and does not replace it.
  dialog.OnCopyright();
  EXPECT_EQ(dialog.m_text, "Ann \xA9");

  ScriptedHost host;
  // Queues two answers for the colour chooser: a colour, then no value, which stands for Cancel.
  host.ChooseColorAnswer(MakeRgb(10, 20, 30)).ChooseColorAnswer(std::nullopt);
  dialog.OnColorTable(host);
  EXPECT_EQ(dialog.Color(), MakeRgb(10, 20, 30));
  dialog.OnColorTable(host);  // Cancel keeps the colour
  EXPECT_EQ(dialog.Color(), MakeRgb(10, 20, 30));
  // Both answers were used up, so the second call really opened the chooser and did not just keep
  // the colour.
  EXPECT_TRUE(host.ScriptDone());
}

}  // namespace
}  // namespace lorvessan::testing
