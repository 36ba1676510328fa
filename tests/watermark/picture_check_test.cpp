// Renders the visible marks on a small photo into files for a person to look at:
// <build>/pictures/visible/*.png (and .bmp). The checks here only make sure they were made.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/codec.h"
#include "image/ops.h"
#include "support/doc_fixture.h"
#include "watermark/mixer.h"
#include "watermark/text.h"

namespace lorvessan::testing {
namespace {

// Each test runs the real view commands on the enlarged photo and keeps the current picture under
// a name. Dialog answers are queued before the command that asks for them.
class PictureCheck : public DocumentSession {
 protected:
  void SetUp() override {
    out_dir = std::filesystem::path(BinDir()) / ".." / "pictures" / "visible";
    std::filesystem::create_directories(out_dir);
    Image rose;
    // A fatal failure here keeps the test body from running on an empty photo.
    ASSERT_TRUE(rose.Load(DataFile("imageops/rose.bmp")));
    ASSERT_TRUE(Resample2(rose, 280, 184));  // big enough for the stamps to read
    photo = rose;
  }
  void Keep(const std::string& name) {
    for (int format : {kFormatPng, kFormatBmp}) {
      const Codec* codec = FindCodec(format);
      // Formats without an encoder are passed over, so a picture may exist as .bmp only.
      if (!codec || !codec->encode) continue;
      const std::string path = (out_dir / (name + "." + codec->name)).string();
      EXPECT_TRUE(Current().Save(path, format)) << Current().GetLastError();
    }
  }
  void Stamp(int position) {
    host.OnDialog<text>([position](text& d) {
      // The space after \xA9 ends the hex escape; without it the digits of the year would be read
      // as part of it.
      d.m_text = "Lorvessan \xA9 2026";
      d.m_position = position;
      d.m_red = 255, d.m_green = 230, d.m_blue = 0;
      return kIdOk;
    });
    view->OnVisibleText();
  }
  std::filesystem::path out_dir;
  Image photo;
};

TEST_F(PictureCheck, CentreAndCornerStampsAndRgbView) {
  Open(photo, "rose.bmp");
  Stamp(0);
  Keep("text_centre");
  // Undoing between stamps puts each mark on the plain photo instead of on the one before.
  doc->OnEditUndo();
  Stamp(5);
  Keep("text_corner");
  doc->OnEditUndo();
  Image logo = UniformImage(90, 40, MakeRgb(255, 255, 255));
  DrawString(logo, 6, 30, "LOGO", MakeRgb(200, 0, 0), FontSpec{"Arial", 24, 900});
  // The dialog is answered first, then the logo file is chosen.
  host.OnDialog<Mixer>([](Mixer& d) {
        d.m_position = kPositionDownRight;
        d.m_type = kMixerScreen;
        d.m_alpha = 128;
        return kIdOk;
      })
      .ChooseFile(Write(logo, "logo.bmp"));
  view->OnVisibleImage();
  Keep("blend_screen_128");
  doc->OnEditUndo();
  view->OnRgbView();
  Keep("rgb_view");
  // Checks the .bmp because the .png may have been skipped.
  EXPECT_TRUE(std::filesystem::exists(out_dir / "rgb_view.bmp"));
  EXPECT_TRUE(host.MessageTexts().empty());
}

}  // namespace
}  // namespace lorvessan::testing
