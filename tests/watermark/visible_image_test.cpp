// Blending a second image through the view command and the Mixer dialog.
#include <gtest/gtest.h>

#include "support/doc_fixture.h"
#include "ui/open_filter.h"
#include "watermark/mixer.h"

namespace lorvessan::testing {
namespace {

// Builds the answer to one Mixer dialog: it fills in the fields and presses OK. The values are
// captured by copy because the dialog opens later, inside OnVisibleImage, when these parameters
// are gone.
std::function<int(Mixer&)> Settings(int position, int type, uint32_t alpha) {
  return [=](Mixer& d) {
    d.m_position = position;
    d.m_type = type;
    d.m_alpha = alpha;
    return kIdOk;
  };
}

// An offset is what must be added to a document pixel to get the insert pixel, so it is the
// insert's position negated: centred, -(100 - 30) / 2 = -35 and -(50 - 20) / 2 = -15. Rows count
// from the bottom, so the lower positions have dy 0. Position 9 is not in the table and falls back
// to the centre.
TEST(MixerOffset, FollowsTheTable) {
  struct Case {
    int position;
    int32_t dx, dy;
  };
  // A 30 x 20 insert on a 100 x 50 document.
  const Case cases[] = {{kPositionUpLeft, 0, -30},   {kPositionUpRight, -70, -30},
                        {kPositionDownLeft, 0, 0},   {kPositionDownRight, -70, 0},
                        {kPositionCenter, -35, -15}, {9, -35, -15}};
  for (const Case& c : cases) {
    MixOffset o = MixerOffset(c.position, 100, 50, 30, 20);
    EXPECT_EQ(o.dx, c.dx) << c.position;
    EXPECT_EQ(o.dy, c.dy) << c.position;
  }
  // Odd differences truncate toward zero: -5 / 2 = -2, 3 / 2 = 1.
  MixOffset odd = MixerOffset(kPositionCenter, 10, 10, 5, 13);
  EXPECT_EQ(odd.dx, -2);
  EXPECT_EQ(odd.dy, 1);
}

// GoogleTest builds a new fixture object for each test, so the repaint count, the script and the
// recorded messages start afresh.
class VisibleImage : public DocumentSession {};

TEST_F(VisibleImage, ScreenWeighsByThePixelImportanceModulo256) {
  struct Case {
    uint32_t alpha;
    uint8_t out;
  };
  // The results fit (100 * a + 200 * (255 - a)) / 255, rounded down, with a the alpha modulo 256.
  // For 128 that is 38200 / 255 = 149. An alpha of 300 wraps to 44 and gives 46600 / 255 = 182,
  // and 256 wraps to 0, which leaves the document as it was.
  for (Case c : {Case{128, 149}, Case{255, 100}, Case{0, 200}, Case{256, 200}, Case{300, 182}}) {
    Open(UniformImage(8, 6, MakeRgb(200, 200, 200)));
    const std::string insert = Write(UniformImage(8, 6, MakeRgb(100, 100, 100)), "logo.bmp");
    host.OnDialog<Mixer>(Settings(kPositionCenter, kMixerScreen, c.alpha)).ChooseFile(insert);
    view->OnVisibleImage();
    EXPECT_EQ(Current().GetPixelColor(3, 3, false), MakeRgb(c.out, c.out, c.out)) << c.alpha;
    // The blend must not leave an alpha channel on the document.
    EXPECT_FALSE(Current().AlphaIsValid());
  }
  EXPECT_EQ(host.FileDialogs().back().filter, kOpenImageFilter);
}

TEST_F(VisibleImage, CentreWithOddDifferenceLeavesThreeColumnsOnTheRight) {
  Open(UniformImage(10, 4, MakeRgb(0, 0, 0)));
  const std::string insert = Write(UniformImage(5, 4, MakeRgb(90, 90, 90)), "logo.bmp");
  host.OnDialog<Mixer>(Settings(kPositionCenter, kMixerAdd, 255)).ChooseFile(insert);
  view->OnVisibleImage();
  // The spare width is 10 - 5 = 5 and its half truncates to 2, so the insert covers columns 2 to
  // 6.
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(Current().GetPixelColor(x, 1, false).rgbRed, (x >= 2 && x < 7) ? 90 : 0) << x;
  EXPECT_EQ(repaints, 1);
}

TEST_F(VisibleImage, LargerInsertIsCroppedToItsCentre) {
  Open(UniformImage(4, 4, MakeRgb(0, 0, 0)));
  Image big = UniformImage(8, 8, MakeRgb(10, 10, 10));
  big.SetPixelColor(2, 2, MakeRgb(50, 60, 70));  // lands on document pixel (0, 0)
  host.OnDialog<Mixer>(Settings(kPositionCenter, kMixerNone, 255))
      .ChooseFile(Write(big, "big.bmp"));
  view->OnVisibleImage();
  EXPECT_EQ(Current().GetPixelColor(0, 0, false), MakeRgb(50, 60, 70));
  EXPECT_EQ(Current().GetPixelColor(3, 3, false), MakeRgb(10, 10, 10));
}

TEST_F(VisibleImage, NoFileOrABrokenOneTakesNoSnapshot) {
  Open(UniformImage(6, 6, MakeRgb(40, 40, 40)));
  // Copied by value, since a pointer to the undo image would also show any later snapshot.
  const Image undo_before = *doc->GetUndoImage();
  Current().SetPixelColor(0, 0, MakeRgb(1, 1, 1));  // a change the undo copy must keep out
  const std::string broken = dir.File("broken.bmp");
  WriteFileBytes(broken, "BM not really");
  // Three ways to end without an insert: the file choice is cancelled, an empty path is returned,
  // or the file does not load. Each leaves the picture and the undo copy alone and shows no
  // message, yet still repaints once.
  host.OnDialog<Mixer>(Settings(kPositionCenter, kMixerAdd, 255)).CancelFile();
  host.OnDialog<Mixer>(Settings(kPositionCenter, kMixerAdd, 255)).ChooseFile("");
  host.OnDialog<Mixer>(Settings(kPositionCenter, kMixerAdd, 255)).ChooseFile(broken);
  for (int i = 0; i < 3; ++i) view->OnVisibleImage();
  EXPECT_TRUE(SamePixels(*doc->GetUndoImage(), undo_before));
  EXPECT_EQ(Current().GetPixelColor(0, 0, false), MakeRgb(1, 1, 1));
  EXPECT_TRUE(host.MessageTexts().empty());
  EXPECT_EQ(repaints, 3);

  host.PressOnNextDialog(kIdCancel);  // Cancel in the Mixer: not even a repaint
  view->OnVisibleImage();
  EXPECT_EQ(repaints, 3);
}

}  // namespace
}  // namespace lorvessan::testing
