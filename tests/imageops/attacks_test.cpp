// The attack, conversion and PSNR commands on a document, with their dialogs.
#include <gtest/gtest.h>

#include <cmath>

#include "document/command_table.h"
#include "image/ops.h"
#include "image/random.h"
#include "imageops/attack_dialogs.h"
#include "imageops/psnr.h"
#include "support/doc_fixture.h"
#include "ui/command_ids.h"
#include "ui/open_filter.h"

namespace lorvessan::testing {
namespace {

class Attacks : public DocumentSession {
 protected:
  // Gives the same pixels on each call, so a test can call it again to get an untouched reference.
  // With x up to 29 and y up to 19, red peaks at 232 and green at 190, so neither wraps.
  Image Picture() {
    return PatternedImage(30, 20, [](uint32_t x, uint32_t y) {
      return MakeRgb(uint8_t(8 * x), uint8_t(10 * y), 64);
    });
  }
};

TEST_F(Attacks, CommandsWithoutDialogsFollowTheProtocol) {
  struct Case {
    int command;
    uint32_t width, height, bpp;
  };
  // Each row gives the size and depth expected after the command. The thumbnail is 150 x 150
  // although the source is 30 x 20, and grey scale is the one row that changes the depth, from 24
  // to 8 bits.
  const Case cases[] = {{kCmdNegative, 30, 20, 24},
                        {kCmdThumbnail, 150, 150, 24},
                        {kCmdTrueColor, 30, 20, 24},
                        {kCmdGrayScale, 30, 20, 8}};
  for (const Case& c : cases) {
    Open(Picture());
    Current().SetPixelColor(0, 0, MakeRgb(1, 1, 1));  // the snapshot must take this in
    const Image before = Current();
    ASSERT_TRUE(RouteToView(*view, c.command)) << c.command;
    EXPECT_TRUE(SamePixels(*doc->GetUndoImage(), before)) << c.command;
    EXPECT_EQ(doc->m_width, c.width) << c.command;
    EXPECT_EQ(doc->m_height, c.height) << c.command;
    // The cached row size must follow the new pixels: grey scale changes it although width and
    // height stay the same.
    EXPECT_EQ(doc->m_effwidth, Current().GetEffWidth()) << c.command;
    EXPECT_EQ(doc->GetInfoPanel()->m_bpp, int32_t(c.bpp)) << c.command;
    EXPECT_TRUE(doc->m_imageflag);
  }
}

TEST_F(Attacks, GammaFromTheSlider) {
  Open(UniformImage(4, 4, MakeRgb(64, 64, 64)));
  host.OnDialog<lumiance>([](lumiance& d) {
    EXPECT_EQ(d.GammaText(), "1");
    // The slider counts hundredths, so 237 reads as 2.37. The move to 200 below is the last one
    // before OK and leaves a gamma of 2.
    d.OnSliderMoved(237);
    EXPECT_EQ(d.GammaText(), "2.37");
    d.OnSliderMoved(200);
    return kIdOk;
  });
  doc->OnGamma();
  // With a gamma of 2, 255 * sqrt(64 / 255) is about 127.7, and the fraction is dropped to give
  // 127.
  EXPECT_EQ(Current().GetPixelColor(1, 1, false), MakeRgb(127, 127, 127));
}

TEST_F(Attacks, CancelledDialogsStillReplaceTheUndoCopy) {
  Open(Picture());
  Current().SetPixelColor(0, 0, MakeRgb(1, 1, 1));
  const Image before = Current();
  // One answer is queued per dialog, and the three commands below use them up in turn.
  host.PressOnNextDialog(kIdCancel).PressOnNextDialog(kIdCancel).PressOnNextDialog(kIdCancel);
  doc->OnGamma();
  doc->OnRotate();
  doc->OnUniformNoise();
  EXPECT_TRUE(SamePixels(Current(), before));
  // The pixel was set after the document was opened, so finding it in the undo copy shows that the
  // commands take their snapshot even when the dialog is cancelled.
  EXPECT_TRUE(SamePixels(*doc->GetUndoImage(), before));
  EXPECT_EQ(host.DialogsShown(),
            (std::vector<std::string>{"Gamma", "Image Rotation", "Uniform Noise"}));
}

TEST_F(Attacks, RotateRecachesTheSizes) {
  Open(Picture());
  host.OnDialog<rotate>([](rotate& d) {
    EXPECT_FALSE(d.SetAngleText("ninety"));
    EXPECT_TRUE(d.SetAngleText(" 90 "));
    return kIdOk;
  });
  doc->OnRotate();
  // The quarter turn swaps 30 x 20 into 20 x 30, and a row of 20 pixels at three bytes each takes
  // 60 bytes.
  EXPECT_EQ(doc->m_width, 20u);
  EXPECT_EQ(doc->m_height, 30u);
  EXPECT_EQ(doc->m_effwidth, 60u);
}

// A turned canvas beyond the pixel limit is refused: the person is told, the picture stays.
TEST_F(Attacks, RotationBeyondThePixelLimitIsToldAndLeavesThePicture) {
  Open(Picture());
  const Image before = Current();
  // The limit equals the 600 pixels the picture already has, so the picture itself still fits,
  // while the turned canvas of 35 x 35 needs 1225. The angle is about (30 + 20) * 0.707 = 35.4 per
  // side.
  Image::SetMaxPixels(30 * 20);
  host.OnDialog<rotate>([](rotate& d) {
    d.m_angle = 45.0f;
    return kIdOk;
  });
  doc->OnRotate();
  // The limit is static and not tied to one image, so it is put back before the checks to keep it
  // out of later tests.
  Image::SetMaxPixels(Image::kDefaultMaxPixels);
  EXPECT_EQ(
      host.MessageTexts(),
      std::vector<std::string>{"Image: image of 35 x 35 pixels exceeds the limit of 600 pixels"});
  EXPECT_TRUE(SamePixels(Current(), before));
  EXPECT_EQ(doc->m_width, 30u);
}

TEST_F(Attacks, NoiseDrawsFromTheSharedGenerator) {
  Open(Picture());
  // The command and the direct call to Noise below start from the same seed. An extra draw
  // anywhere in the command would shift the sequence and change the pixels.
  SharedRandom().Srand(4);
  host.OnDialog<noise>([](noise& d) {
    EXPECT_FALSE(d.SetLevelText("256"));
    EXPECT_FALSE(d.SetLevelText("-1"));
    EXPECT_TRUE(d.SetLevelText("200"));
    return kIdOk;
  });
  doc->OnUniformNoise();
  Image expected = Picture();
  SharedRandom().Srand(4);
  Noise(expected, 200);
  EXPECT_TRUE(SamePixels(Current(), expected));
}

class PsnrCommand : public DocumentSession {};

TEST_F(PsnrCommand, ShowsBothNamesAndTheValue) {
  Open(UniformImage(4, 3, MakeRgb(100, 100, 100)), "marked.bmp");
  const std::string original = Write(UniformImage(4, 3, MakeRgb(101, 101, 101)), "original.bmp");
  host.ChooseFile(original).OnDialog<psnr>([](psnr& d) {
    EXPECT_EQ(d.m_current, "marked.bmp");
    EXPECT_EQ(d.m_original, "original.bmp");
    // Each sample differs by 1, so the mean squared error is 1 and the value is 10 * log10(255 *
    // 255) = 48.13 dB.
    EXPECT_NEAR(d.m_psnr, 48.1308036086791, 1e-12);
    EXPECT_EQ(d.PsnrText(), "48.1308036086791");
    return kIdCancel;
  });
  doc->OnPsnr();
  EXPECT_EQ(host.FileDialogs()[0].initial_name, "PSNR - Select the original image");
  EXPECT_EQ(host.FileDialogs()[0].filter, kOpenImageFilter);
}

TEST_F(PsnrCommand, IdenticalImagesShowInfinite) {
  Open(UniformImage(5, 5, MakeRgb(9, 9, 9)));
  host.ChooseFile(Write(UniformImage(5, 5, MakeRgb(9, 9, 9)), "same.bmp"))
      .OnDialog<psnr>([](psnr& d) {
        // Equal pictures have a mean squared error of zero, which must come out as infinity and be
        // shown as a word instead of a number.
        EXPECT_TRUE(std::isinf(d.m_psnr));
        EXPECT_EQ(d.PsnrText(), "Infinite");
        return kIdCancel;
      });
  doc->OnPsnr();
}

TEST_F(PsnrCommand, EqualRowsInAnotherFormatCompareWithoutMessage) {
  // 300 8-bit pixels and 100 24-bit pixels both make rows of 300 bytes.
  Image grey;
  grey.Create(300, 2, 8);
  Open(UniformImage(100, 2, MakeRgb(0, 0, 0)));
  host.ChooseFile(Write(grey, "grey.bmp")).OnDialog<psnr>([](psnr& d) {
    EXPECT_TRUE(std::isinf(d.m_psnr));
    return kIdCancel;
  });
  doc->OnPsnr();
  EXPECT_TRUE(host.MessageTexts().empty());
}

TEST_F(PsnrCommand, DifferentSizesOrABrokenOriginalGiveTheMessage) {
  Open(UniformImage(4, 3, MakeRgb(1, 1, 1)));
  const std::string broken = dir.File("broken.bmp");
  WriteFileBytes(broken, "garbage");
  // The files are used in order: the first loads but has one row more than the document, the
  // second can not be decoded. Both must end in the same message.
  host.ChooseFile(Write(UniformImage(4, 4, MakeRgb(1, 1, 1)), "taller.bmp")).ChooseFile(broken);
  doc->OnPsnr();
  doc->OnPsnr();
  ASSERT_EQ(host.Messages().size(), 2u);
  for (const RecordedMessage& m : host.Messages()) {
    EXPECT_EQ(m.text, "The two images have different number of pixels");
    EXPECT_EQ(m.caption, "PSNR can not be calculated");
    EXPECT_EQ(m.icon, MessageIcon::kInformation);
  }
  host.CancelFile();
  doc->OnPsnr();  // Cancel: nothing at all
  EXPECT_EQ(host.Messages().size(), 2u);
}

}  // namespace
}  // namespace lorvessan::testing
