// The RGB overview through the view command.
#include <gtest/gtest.h>

#include "image/ops.h"
#include "support/doc_fixture.h"

namespace lorvessan::testing {
namespace {

// Adds nothing to the session; it gives these tests their own suite name.
class RgbView : public DocumentSession {};

const RGBQuad kBlack = MakeRgb(0, 0, 0);
const RGBQuad kWhite = MakeRgb(255, 255, 255);

// Only pixels clear of the labels are checked: labels sit in the outer corners.
TEST_F(RgbView, PureRedShowsWhiteInTheRedQuarterOnly) {
  // The overview keeps the image size and shows each channel at half scale as grey, so the
  // quarters here are 100 x 50.
  Open(UniformImage(200, 100, MakeRgb(255, 0, 0)), "red.bmp");
  view->OnRgbView();
  Image& image = Current();
  ASSERT_EQ(image.GetWidth(), 200u);
  ASSERT_EQ(image.GetHeight(), 100u);
  // Library rows run upwards: the top-right quarter is columns 100..199, rows 50..99.
  EXPECT_EQ(image.GetPixelColor(150, 60, false), kWhite);  // red
  EXPECT_EQ(image.GetPixelColor(50, 30, false), kBlack);   // green
  EXPECT_EQ(image.GetPixelColor(150, 40, false), kBlack);  // blue
  EXPECT_EQ(image.GetPixelColor(90, 60, false), kBlack);   // caption quarter
  // The first column and lowest row of the red quarter, which pins down where it begins.
  EXPECT_EQ(image.GetPixelColor(100, 50, false), kWhite);
  // The last column, 30 rows below the top to stay clear of the corner label.
  EXPECT_EQ(image.GetPixelColor(199, 99 - 30, false), kWhite);
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(doc->GetInfoPanel()->m_bpp, 24);
}

TEST_F(RgbView, ChannelsLandInTheirQuartersWithSilverCaption) {
  // Three different channel values, so swapped quarters would be noticed.
  Open(UniformImage(200, 100, MakeRgb(40, 120, 200)), "mix.bmp");
  view->OnRgbView();
  Image& image = Current();
  EXPECT_EQ(image.GetPixelColor(150, 70, false), MakeRgb(40, 40, 40));
  EXPECT_EQ(image.GetPixelColor(50, 25, false), MakeRgb(120, 120, 120));
  EXPECT_EQ(image.GetPixelColor(150, 25, false), MakeRgb(200, 200, 200));
  // Top-left quarter: black apart from silver caption pixels.
  int silver = 0;
  for (int y = 50; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const RGBQuad c = image.GetPixelColor(x, y, false);
      if (c == MakeRgb(192, 192, 192))
        ++silver;
      else
        EXPECT_EQ(c, kBlack) << x << "," << y;
    }
  // A low bound proves that a caption was drawn without tying the test to one font's exact shapes.
  EXPECT_GT(silver, 40);
  // Labels in their colours.
  auto count = [&](RGBQuad colour) {
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) n += image.GetPixelColor(x, y, false) == colour;
    return n;
  };
  // The quarters hold only greys, so pure red, green or blue can come from nowhere but the labels.
  EXPECT_GT(count(MakeRgb(255, 0, 0)), 10);
  EXPECT_GT(count(MakeRgb(0, 255, 0)), 10);
  EXPECT_GT(count(MakeRgb(0, 0, 255)), 10);
}

TEST_F(RgbView, OddSizesLeaveTheLastColumnAndTopRowBlack) {
  // Halving rounds down: 201 x 101 gives quarters of 100 x 50, covering columns 0..199 and rows
  // 0..99. The source is white, so any pixel left over from it in column 200 or row 100 would
  // show.
  Open(UniformImage(201, 101, kWhite));
  view->OnRgbView();
  Image& image = Current();
  for (int y = 0; y < 101; ++y) EXPECT_EQ(image.GetPixelColor(200, y, false), kBlack) << y;
  for (int x = 0; x < 201; ++x) EXPECT_EQ(image.GetPixelColor(x, 100, false), kBlack) << x;
  EXPECT_EQ(image.GetPixelColor(199, 99 - 30, false), kWhite);
  EXPECT_EQ(image.GetPixelColor(60, 25, false), kWhite);
}

TEST_F(RgbView, ColourPaletteImageIsRaisedFirstAndUndoKeepsThat) {
  Image indexed;
  indexed.Create(40, 20, 8);
  std::vector<RGBQuad> palette(256, MakeRgb(0, 0, 0));
  // Every pixel uses index 1, whose colour is green; the overview must split that colour and not
  // the index.
  palette[1] = MakeRgb(0, 255, 0);
  indexed.SetPalette(palette);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) indexed.SetPixelIndex(x, y, 1);
  Open(indexed);
  view->OnRgbView();
  EXPECT_EQ(Current().GetBpp(), 24u);
  // The undo copy is taken after the conversion, so undoing brings back the colours but not the
  // 8-bit palette form.
  EXPECT_EQ(doc->GetUndoImage()->GetBpp(), 24u);
  EXPECT_EQ(doc->GetUndoImage()->GetPixelColor(5, 5, false), MakeRgb(0, 255, 0));
  EXPECT_EQ(Current().GetPixelColor(10, 2, false), kWhite);  // green quarter
}

TEST_F(RgbView, GreyscaleImageIsRefused) {
  Image grey;
  grey.Create(20, 10, 8);
  Open(grey);
  view->OnRgbView();
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].text, "Image is Grayscale..");
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(Current().GetBpp(), 8u);
  // A refusal leaves the picture alone and asks for no repaint.
  EXPECT_EQ(repaints, 0);
}

TEST_F(RgbView, TwiceSplitsTheOverviewItself) {
  Open(UniformImage(200, 100, MakeRgb(255, 0, 0)));
  view->OnRgbView();
  view->OnRgbView();
  // The white red quarter of the first overview is now a quarter of every channel quarter.
  EXPECT_EQ(Current().GetPixelColor(175, 85, false), kWhite);
  EXPECT_EQ(Current().GetPixelColor(75, 35, false), kWhite);
}

}  // namespace
}  // namespace lorvessan::testing

namespace lorvessan::testing {
namespace {

// Loading a file that is no image leaves the document without pixels. The command must then say so
// instead of computing quarters.
TEST(RgbViewEmpty, ImageWithoutPixelsIsNotSplit) {
  TempDir dir;
  WriteFileBytes(dir.File("broken.bmp"), "not an image");
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(dir.File("broken.bmp"));
  COstrelView view(doc);
  view.OnRgbView();
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Image not splitted"});
}

}  // namespace
}  // namespace lorvessan::testing
