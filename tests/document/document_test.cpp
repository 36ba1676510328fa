/*
 * Drives COstrelDoc through a scripted host, which stands in for the dialogs and message boxes,
 * and checks the document's fields, its information panel, the written files and the recorded
 * messages. The usual path is to write a small bitmap into a temporary folder, load it, run
 * commands and compare whole pixel buffers or file bytes. Undo, redo, the changed flag and the
 * session marks are all checked along such a chain of pictures. Answers to a dialog are queued on
 * the host before the command that asks for them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "document/command_table.h"
#include "document/ostreldoc.h"
#include "document/ostrelview.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "ui/command_ids.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;
using testing::ScopedCurrentDir;
using testing::ScriptedHost;
using testing::TempDir;

// Counts the update calls the document makes, so a test can tell one refresh from none or several.
class CountingView : public DocumentView {
 public:
  void OnUpdate() override { ++updates; }
  int updates = 0;
};

// Makes a small 24-bit image file and returns its path.
std::string MakeBmp(const TempDir& dir, const std::string& name, uint32_t w, uint32_t h) {
  // Two colour components follow the column and the row, so in pictures this small no two pixels
  // are equal and a shifted row shows in a comparison.
  const Image img = testing::PatternedImage(
      w, h, [](uint32_t x, uint32_t y) { return MakeRgb(uint8_t(x), uint8_t(y), 7); });
  std::string path = dir.File(name);
  // A fatal ASSERT needs a function returning void, so a failed save is only recorded here and the
  // path is still returned.
  EXPECT_TRUE(img.Save(path, kFormatBmp));
  return path;
}

// Runs over the effective row width, padding included, and turns each byte b into 255 - b, such as
// 7 into 248. No byte maps to itself, so on a picture with pixels this is a change every time.
void Invert(Image& img) {
  for (uint32_t y = 0; y < img.GetHeight(); ++y) {
    uint8_t* row = img.GetBits(y);
    for (uint32_t i = 0; i < img.GetEffWidth(); ++i) row[i] = uint8_t(255 - row[i]);
  }
}

// Copies the whole buffer from row 0 on, padding included, so comparisons are byte for byte. The
// image must hold pixels.
std::vector<uint8_t> Pixels(const Image& img) {
  return {img.GetBits(0), img.GetBits(0) + img.GetBufferSize()};
}

TEST(Document, OpenStoresNamesSizesAndFillsThePanel) {
  TempDir dir;
  std::string path = MakeBmp(dir, "photo.bmp", 101, 10);
  ScriptedHost host;
  COstrelDoc doc(host);
  CountingView view;
  doc.AddView(&view);
  EXPECT_EQ(host.ModelessOpen(), 2);  // the information panel and the quick-command window
  ASSERT_TRUE(doc.LoadImageFile(path));
  EXPECT_EQ(doc.m_filepath, path);
  EXPECT_EQ(doc.m_filename, "photo.bmp");
  EXPECT_EQ(doc.m_filetitle, "photo");
  EXPECT_EQ(doc.m_width, 101u);
  EXPECT_EQ(doc.m_height, 10u);
  // 101 pixels of 3 bytes take 303 bytes, padded up to the next multiple of 4.
  EXPECT_EQ(doc.m_effwidth, 304u);
  EXPECT_TRUE(doc.m_imageflag);
  EXPECT_EQ(view.updates, 1);
  const ImInfo& panel = *doc.GetInfoPanel();
  EXPECT_EQ(panel.m_filepath, path);
  EXPECT_EQ(panel.m_width, 101);
  EXPECT_EQ(panel.m_height, 10);
  // 40 header bytes plus 10 rows of 304 bytes; the 14 bytes of the bitmap's file header are not
  // counted.
  EXPECT_EQ(panel.m_size, 3080);
  EXPECT_EQ(panel.m_bpp, 24);
  EXPECT_EQ(panel.m_colortype, "RGB");
  // The view is declared after the document and so destroyed first; it leaves here so that the
  // document keeps no pointer to a dead view.
  doc.RemoveView(&view);
}

// JPEG does not keep pixels exactly, so only the metadata that went through the file is compared.
// No colour profile was set, hence the empty profile text.
TEST(Document, ThePanelShowsWhatTheFileSaysBesidesItsPixels) {
  TempDir dir;
  Image img;
  ASSERT_TRUE(img.Create(12, 8, 24));
  ImageMetadata meta;
  // EXIF: IFD0 with the make "Lx" inline and orientation 6.
  meta.exif = {'I', 'I', 42, 0,    8,    0, 0, 0, 2, 0, 0x0F, 0x01, 2, 0, 3, 0, 0, 0, 'L',
               'x', 0,   0,  0x12, 0x01, 3, 0, 1, 0, 0, 0,    6,    0, 0, 0, 0, 0, 0, 0};
  meta.dpi_x = meta.dpi_y = 300;
  img.SetMetadata(meta);
  const std::string path = dir.File("camera.jpg");
  ASSERT_TRUE(img.Save(path, kFormatJpg));
  ScriptedHost host;
  COstrelDoc doc(host);
  ASSERT_TRUE(doc.LoadImageFile(path));
  const ImInfo& panel = *doc.GetInfoPanel();
  EXPECT_EQ(panel.m_orientation, 6);
  EXPECT_EQ(panel.m_camera, "Lx");
  EXPECT_EQ(panel.m_resolution, "300 x 300 dpi");
  EXPECT_EQ(panel.m_iccprofile, "");
}

TEST(Document, UndoRightAfterOpenChangesNothing) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 9, 4));
  std::vector<uint8_t> before = Pixels(*doc.GetImage());
  doc.OnEditUndo();
  EXPECT_EQ(Pixels(*doc.GetImage()), before);
}

// Three changes are undone one by one back to the opened picture, where Undo stays, and redone
// one by one; a new change forgets what could be redone.
TEST(Document, UndoAndRedoGoStepByStep) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 9, 4));
  std::vector<std::vector<uint8_t>> states = {Pixels(*doc.GetImage())};
  for (int i = 0; i < 3; ++i) {
    // Each pass flips a different byte of row 0, so the four states all differ and a step too many
    // or too few is caught.
    doc.RunImageCommand([i](Image& img) { img.GetBits(0)[i] ^= 0xFF; });
    states.push_back(Pixels(*doc.GetImage()));
  }
  EXPECT_FALSE(doc.CanRedo());
  // Three changes leave the document at states[3], so the first undo must land on states[2] and
  // the last on states[0].
  for (int i = 2; i >= 0; --i) {
    doc.OnEditUndo();
    EXPECT_EQ(Pixels(*doc.GetImage()), states[size_t(i)]) << "undo to " << i;
  }
  EXPECT_FALSE(doc.IsModified());
  doc.OnEditUndo();  // at the opened picture: the same picture again
  EXPECT_EQ(Pixels(*doc.GetImage()), states[0]);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(doc.CanRedo());
    doc.OnEditRedo();
    EXPECT_EQ(Pixels(*doc.GetImage()), states[size_t(i)]) << "redo to " << i;
  }
  EXPECT_FALSE(doc.CanRedo());
  // This undo goes from states[3] to states[2]. The inversion then takes the place of the redo
  // step, so the next undo lands on states[2] again.
  doc.OnEditUndo();
  doc.RunImageCommand(Invert);
  EXPECT_FALSE(doc.CanRedo());
  doc.OnEditUndo();
  EXPECT_EQ(Pixels(*doc.GetImage()), states[2]);
}

// Changed means: not the picture that was opened or last saved. A command that changes nothing
// (a read) neither marks the document changed nor adds an undo step.
TEST(Document, ChangedFollowsThePictureThroughSaveAndUndo) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 9, 4));
  EXPECT_FALSE(doc.IsModified());
  doc.RunImageCommand([](Image&) {});
  EXPECT_FALSE(doc.IsModified());
  doc.RunImageCommand(Invert);
  EXPECT_TRUE(doc.IsModified());
  doc.OnEditUndo();
  EXPECT_FALSE(doc.IsModified());
  doc.OnEditRedo();
  EXPECT_TRUE(doc.IsModified());
  host.ChooseFile(dir.File("saved"));
  doc.OnFileSaveAsBmp();
  EXPECT_FALSE(doc.IsModified());
  // The save made the inverted picture the unchanged one, so going back to the opened picture now
  // counts as a change, though the same step before the save did not.
  doc.OnEditUndo();
  EXPECT_TRUE(doc.IsModified());
}

// A sealed file or key-1 mark stays known only while the picture holds it: a later change (a
// robust mark, noise) takes it away, and Undo brings it back with the pixels.
TEST(Document, TheMarksOfTheSessionFollowThePicture) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 9, 4));
  doc.RunImageCommand([](Image& img) { img.GetBits(0)[0] ^= 1; });
  // The mark is noted after the command that changed the pixels, so it belongs to the new picture.
  // Invert below has no such note, and both marks go.
  doc.NoteMarkMade(SessionMark::kSealed);
  doc.RunImageCommand([](Image& img) { img.GetBits(0)[1] ^= 1; });
  doc.NoteMarkMade(SessionMark::kLsbKey1);  // a key-1 mark keeps the sealed file
  EXPECT_TRUE(doc.m_sealed);
  EXPECT_TRUE(doc.m_lsb_key1);
  doc.RunImageCommand(Invert);
  EXPECT_FALSE(doc.m_sealed);
  EXPECT_FALSE(doc.m_lsb_key1);
  // The three undos walk back over Invert, the second bit flip and the first, leaving both marks,
  // then the sealed one alone, then none.
  doc.OnEditUndo();
  EXPECT_TRUE(doc.m_sealed);
  EXPECT_TRUE(doc.m_lsb_key1);
  doc.OnEditUndo();
  EXPECT_TRUE(doc.m_sealed);
  EXPECT_FALSE(doc.m_lsb_key1);
  doc.OnEditUndo();
  EXPECT_FALSE(doc.m_sealed);
}

// A document without undo holds no second copy of the image, and Undo then changes nothing.
TEST(Document, WithoutUndoNoCopyIsKept) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  // Switched off before loading, so that not even the opened picture is copied.
  doc.DisableUndo();
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 9, 4));
  doc.RunImageCommand(Invert);
  EXPECT_FALSE(doc.GetUndoImage() && doc.GetUndoImage()->IsValid());
  std::vector<uint8_t> inverted = Pixels(*doc.GetImage());
  doc.OnEditUndo();
  EXPECT_EQ(Pixels(*doc.GetImage()), inverted);
}

TEST(Document, UndoRestoresASizeChangeAndThePanelFollows) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 100, 100));
  doc.RunImageCommand([](Image& img) { img.Create(30, 20, 8); });
  EXPECT_EQ(doc.m_width, 30u);
  EXPECT_EQ(doc.GetInfoPanel()->m_colortype, "GrayScale");
  // A row of 30 bytes is padded to 32, so 20 rows take 640; with 40 header bytes and 256 colour
  // entries of 4 bytes the panel shows 1704.
  EXPECT_EQ(doc.GetInfoPanel()->m_size, 40 + 32 * 20 + 1024);
  doc.OnEditUndo();
  EXPECT_EQ(doc.m_width, 100u);
  EXPECT_EQ(doc.m_effwidth, 300u);
  EXPECT_EQ(doc.GetInfoPanel()->m_size, 30040);
}

// Save builds its target from the title and the current folder, so "a.jpg" from source becomes
// "a.bmp" in work.
TEST(Document, SaveWritesTitleDotBmpIntoTheCurrentFolderOnly) {
  TempDir source, work;
  Image img;
  img.Create(5, 5, 24);
  std::string opened = source.File("a.jpg");
  img.Save(opened, kFormatBmp);  // a bitmap under another name: detection goes by content
  std::string original_bytes = ReadFileBytes(opened);
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(opened);
  ScopedCurrentDir in_work(work.path());
  doc.OnFileSave();
  EXPECT_TRUE(std::filesystem::exists(work.File("a.bmp")));
  EXPECT_FALSE(std::filesystem::exists(source.File("a.bmp")));
  EXPECT_EQ(ReadFileBytes(opened), original_bytes);
  EXPECT_EQ(doc.m_filename, "a.jpg");
  EXPECT_TRUE(host.Messages().empty());
}

// Another extension is kept and added to, so "x.png" becomes "x.png.bmp". Each case has its own
// folder and host, so the first recorded dialog belongs to that case.
TEST(Document, SaveAsAddsBmpOnlyWhenTheNameHasNone) {
  struct Case {
    const char* typed;
    const char* written;
  } cases[] = {{"x", "x.bmp"}, {"x.bmp", "x.bmp"}, {"x.png", "x.png.bmp"}};
  for (const Case& c : cases) {
    TempDir dir;
    ScriptedHost host;
    COstrelDoc doc(host);
    doc.LoadImageFile(MakeBmp(dir, "in.bmp", 4, 4));
    host.ChooseFile(dir.File(c.typed));
    doc.OnFileSaveAsBmp();
    EXPECT_TRUE(std::filesystem::exists(dir.File(c.written))) << c.typed;
    ASSERT_EQ(host.FileDialogs().size(), 1u);
    EXPECT_EQ(host.FileDialogs()[0].filter, "Bitmap (*.bmp)|*.bmp||");
    EXPECT_TRUE(host.FileDialogs()[0].overwrite_prompt);
  }
}

TEST(Document, SaveFailureShowsTheErrorAndKeepsTheDocument) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "in.bmp", 4, 4));
  std::vector<uint8_t> before = Pixels(*doc.GetImage());
  std::filesystem::create_directory(dir.File("taken.bmp"));  // a folder where the file should go
  host.ChooseFile(dir.File("taken"));
  doc.OnFileSaveAsBmp();
  // A single message means the folder led straight to the error, with no question about replacing
  // it first.
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_NE(host.Messages()[0].text.find("Is a directory"), std::string::npos);
  EXPECT_EQ(Pixels(*doc.GetImage()), before);
}

TEST(Document, ColourTypeNames) {
  Image rgb, grey, indexed, rgba, empty;
  rgb.Create(2, 2, 24);
  grey.Create(2, 2, 8);
  indexed.Create(2, 2, 8);
  std::vector<RGBQuad> pal(256, MakeRgb(1, 2, 3));
  // Depth alone does not decide the name: a fresh 8-bit image counts as greyscale, and this
  // palette of equal, non-grey entries makes it indexed.
  indexed.SetPalette(pal);
  rgba.Create(2, 2, 24);
  rgba.AlphaCreate();
  EXPECT_EQ(ColorTypeName(rgb), "RGB");
  EXPECT_EQ(ColorTypeName(grey), "GrayScale");
  EXPECT_EQ(ColorTypeName(indexed), "Indexed");
  EXPECT_EQ(ColorTypeName(rgba), "RGBA");
  EXPECT_EQ(ColorTypeName(empty), "");
}

TEST(Document, NewDocumentHasNothingToDrawOrSave) {
  TempDir dir;
  // With the empty folder as the current one, a stray file written by Save would show in the check
  // below.
  ScopedCurrentDir here(dir.path());
  ScriptedHost host;
  COstrelDoc doc(host);
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_FALSE(doc.m_imageflag);
  EXPECT_EQ(doc.GetImage(), nullptr);
  doc.OnFileSave();
  doc.OnEditUndo();
  doc.RunImageCommand(Invert);  // refused quietly
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(doc.GetInfoPanel()->m_filepath, "New File");
  EXPECT_EQ(doc.GetInfoPanel()->m_colortype, "No colors found");
}

TEST(Document, SaveAndSaveAsAskBeforeReplacingAFileThatIsNotTheirOwn) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 9, 4));
  // Save writes the title plus ".bmp" into the current folder, so from here on its target is the
  // opened a.bmp itself.
  ScopedCurrentDir in_dir(dir.path());
  // Save As "b" writes "b.bmp": the dialog asked about "b", so "b.bmp" is asked about here.
  testing::WriteFileBytes(dir.File("b.bmp"), "another picture");
  host.ChooseFile(dir.File("b")).AnswerMessage(kIdNo);
  doc.OnFileSaveAsBmp();
  EXPECT_EQ(ReadFileBytes(dir.File("b.bmp")), "another picture");
  host.ChooseFile(dir.File("b")).AnswerMessage(kIdYes);
  doc.OnFileSaveAsBmp();
  EXPECT_NE(ReadFileBytes(dir.File("b.bmp")), "another picture");
  ASSERT_EQ(host.Messages().size(), 2u);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kQuestion);
  // Its own earlier save, and the file it was opened from, are replaced without a question.
  host.ChooseFile(dir.File("b"));
  doc.OnFileSaveAsBmp();
  doc.OnFileSave();
  EXPECT_EQ(host.Messages().size(), 2u);
  EXPECT_TRUE(host.ScriptDone());
}

TEST(Document, AFileThatCannotBeDecodedStillOpens) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("junk.bmp"), "not an image at all");
  ScriptedHost host;
  COstrelDoc doc(host);
  ASSERT_TRUE(doc.LoadImageFile(dir.File("junk.bmp")));
  // The flag is set even when no pixels could be decoded, so HasImage is the test to make before
  // touching them.
  EXPECT_TRUE(doc.m_imageflag);
  EXPECT_FALSE(doc.HasImage());
  EXPECT_EQ(doc.m_width, 0u);
  EXPECT_TRUE(host.Messages().empty());
  host.ChooseFile(dir.File("out"));
  doc.OnFileSaveAsBmp();  // only the dialog
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
}

TEST(Document, ImageInformationReplacesThePanel) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 100, 100));
  // Kept only to compare addresses; it is not read through once the panel has been replaced.
  const ImInfo* first = doc.GetInfoPanel();
  doc.OnImageInformation();
  EXPECT_NE(doc.GetInfoPanel(), first);
  EXPECT_EQ(doc.GetInfoPanel()->m_size, 30040);
  // Still two windows, so the old panel was closed and not left open beside the new one.
  EXPECT_EQ(host.ModelessOpen(), 2);
}

TEST(Document, RoutingGoesToTheDocumentOfTheView) {
  TempDir dir;
  ScriptedHost host;
  COstrelDoc doc(host);
  doc.LoadImageFile(MakeBmp(dir, "a.bmp", 8, 8));
  COstrelView view(doc);
  EXPECT_TRUE(RouteToView(view, kCmdEditUndo));
  EXPECT_FALSE(RouteToView(view, kCmdEditCut));  // nobody handles Cut
  EXPECT_EQ(FindDocumentHandler(kCmdEditCopy), nullptr);
}

}  // namespace
}  // namespace lorvessan
