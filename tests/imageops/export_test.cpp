// The save-as export commands, as a person uses them through the scripted Host.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/command_table.h"
#include "imageops/jpegquality.h"
#include "support/doc_fixture.h"
#include "support/test_images.h"
#include "ui/command_ids.h"

namespace lorvessan::testing {
namespace {

namespace fs = std::filesystem;

// The 960 pixels all have different colours, since x * 6 and y * 10 stay below 256 and do not
// wrap. An 8-bit palette can not hold them, so a reduction to 8 bits is bound to change pixels.
Image Picture() {
  return PatternedImage(40, 24, [](uint32_t x, uint32_t y) {
    return MakeRgb(uint8_t(x * 6), uint8_t(y * 10), uint8_t(x * y));
  });
}

// Builds the bytes an export is expected to write, for comparison with FileBytes. It works on a
// copy because quality and resolution are set on the image itself and would otherwise alter the
// caller's picture. A failed encode is recorded as a test failure, but the function still returns.
std::vector<uint8_t> Encoded(const Image& img, int format, uint8_t quality) {
  Image copy;
  copy.Copy(img);
  copy.SetJpegQuality(quality);
  // The document opened the picture from a bitmap file, which gave it 96 dpi.
  copy.GetMetadata().SetPixelsPerMetre(3780, 3780);
  std::vector<uint8_t> out;
  EXPECT_TRUE(copy.Encode(out, format)) << copy.GetLastError();
  return out;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::string s = ReadFileBytes(path);
  return {s.begin(), s.end()};
}

struct ExportCase {
  const char* name;
  int command;
  const char* filter;
  const char* extension;
  int format;
  // When true, the test queues an OK for the quality dialog before it runs the command.
  bool quality_dialog;
  const char* failure;  // the message for the 24-bit picture, or nullptr when it is written
};

class ExportTable : public DocumentSession, public ::testing::WithParamInterface<ExportCase> {};

// Goes from the command id through the handler table to the file on disk, so a row fails if the
// command is not routed, the dialog gets another filter or the file holds another format.
TEST_P(ExportTable, WritesTheTypedNameWithTheExtensionInTheFormat) {
  const ExportCase& c = GetParam();
  Open(Picture());
  host.ChooseFile(dir.File("picture"));
  if (c.quality_dialog) host.PressOnNextDialog(kIdOk);
  // Looked up by id, as a menu command would be, instead of naming the method. The null check must
  // come before the call through the pointer.
  DocumentHandler handler = FindDocumentHandler(c.command);
  ASSERT_NE(handler, nullptr) << "command " << c.command << " is not routed";
  ((*doc).*handler)();

  ASSERT_EQ(host.FileDialogs().size(), 1u);
  EXPECT_EQ(host.FileDialogs()[0].filter, c.filter);
  EXPECT_TRUE(host.FileDialogs()[0].overwrite_prompt);
  // The dialog is given no extension to add, so the ".gif" or ".png" on the written name comes
  // from the export code.
  EXPECT_TRUE(host.FileDialogs()[0].default_ext.empty());
  std::string written = dir.File(std::string("picture") + c.extension);
  // A refused picture must give exactly this one message and leave no file, so there is nothing to
  // load and the test ends here.
  if (c.failure) {
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{c.failure});
    EXPECT_FALSE(fs::exists(written));
    return;
  }
  EXPECT_TRUE(host.MessageTexts().empty());
  Image back;
  ASSERT_TRUE(back.Load(written)) << written << ": " << back.GetLastError();
  EXPECT_EQ(back.GetType(), c.format);
  EXPECT_EQ(back.GetWidth(), 40u);
  EXPECT_EQ(doc->m_filename, "picture.bmp");  // an export never renames the document
  // An export leaves the document's pixels as they are, so the view has no reason to redraw.
  EXPECT_EQ(repaints, 0);
}

// The name in each row becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores. The WBMP row alone expects a failure, because the picture has 24 bits per
// pixel.
INSTANTIATE_TEST_SUITE_P(
    TwelveFormats, ExportTable,
    ::testing::Values(
        ExportCase{"gif", kCmdSaveAsGif, "GIF (*.gif)|*.gif||", ".gif", kFormatGif, false, nullptr},
        ExportCase{"tiff", kCmdSaveAsTiff, "TIFF (*.tif;*.tiff)|*.tif;*.tiff||", ".tif", kFormatTif,
                   false, nullptr},
        ExportCase{"jpeg", kCmdSaveAsJpeg, "Jpeg (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe||", ".jpg",
                   kFormatJpg, true, nullptr},
        ExportCase{"png", kCmdSaveAsPng, "PNG (*.png)|*.png||", ".png", kFormatPng, false, nullptr},
        ExportCase{"pnm", kCmdSaveAsPnm, "PNM (*.pnm)|*.pnm||", ".pnm", kFormatPnm, false, nullptr},
        ExportCase{"tga", kCmdSaveAsTga, "Targa (*.tga)|*.tga||", ".tga", kFormatTga, false,
                   nullptr},
        ExportCase{"pcx", kCmdSaveAsPcx, "PCX (*.pcx)|*.pcx||", ".pcx", kFormatPcx, false, nullptr},
        ExportCase{"wbmp", kCmdSaveAsWbmp, "Wireless Bitmap (*.wbmp)|*.wbmp||", ".wbmp",
                   kFormatWbmp, false,
                   "Can't save this image as WBMP: a Wireless Bitmap holds only black-and-white "
                   "pictures (1 bit "
                   "per pixel)"},
        ExportCase{"wmf", kCmdSaveAsWmf, "WMF (*.wmf)|*.wmf||", ".wmf", kFormatWmf, false, nullptr},
        ExportCase{"ras", kCmdSaveAsRas, "RAS (*.ras)|*.ras||", ".ras", kFormatRas, false, nullptr},
        ExportCase{"jpeg2000", kCmdSaveAsJpeg2000,
                   "Jpeg-2000 (*.jp2;*.jpc;*.pgx)|*.jp2;*.jpc;*.pgx||", ".jp2", kFormatJp2, true,
                   nullptr},
        ExportCase{"icon", kCmdMakeIcon, "Icon (*.ico)|*.ico||", ".ico", kFormatIco, false,
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class Export : public DocumentSession {};

TEST_F(Export, AddsTheExtensionOnlyToANameWithoutIt) {
  // The third row shows that the extension is compared without regard to case: "shot.GIF" keeps
  // its name and gets no second ending.
  struct Case {
    const char* typed;
    const char* written;
  } cases[] = {
      {"picture", "picture.gif"}, {"picture.gif", "picture.gif"}, {"shot.GIF", "shot.GIF"}};
  for (const Case& c : cases) {
    Open(Picture());
    host.ChooseFile(dir.File(c.typed));
    doc->OnSaveAsGif();
    EXPECT_TRUE(fs::exists(dir.File(c.written))) << c.typed;
    EXPECT_FALSE(fs::exists(dir.File(std::string(c.typed) + ".gif.gif"))) << c.typed;
  }
  // For the typed "picture.gif" the check in the loop looks for three endings, so the name with
  // two is checked here, after the last round.
  EXPECT_FALSE(fs::exists(dir.File("picture.gif.gif")));
}

// The dialog asked about "picture"; the file written is "picture.png", asked about here.
TEST_F(Export, AnExistingFileUnderTheAddedExtensionIsReplacedOnlyOnYes) {
  Open(Picture());
  WriteFileBytes(dir.File("picture.png"), "keep me");
  // Two answers are queued for two different questions: the name for the file dialog, then No for
  // the message about the existing file.
  host.ChooseFile(dir.File("picture")).AnswerMessage(kIdNo);
  doc->OnSaveAsPng();
  EXPECT_EQ(ReadFileBytes(dir.File("picture.png")), "keep me");
  host.ChooseFile(dir.File("picture")).AnswerMessage(kIdYes);
  doc->OnSaveAsPng();
  // The old text is not a picture, so a successful load shows that Yes replaced the file.
  Image written;
  EXPECT_TRUE(written.Load(dir.File("picture.png")));
}

TEST_F(Export, PngWritesAReducedCopyAndLeavesTheDocumentAsItWas) {
  Open(Picture());
  host.ChooseFile(dir.File("picture"));
  doc->OnSaveAsPng();
  // The reduction to 8 bits must happen on a copy: the document keeps its depth, pixels and
  // information panel and is not marked as modified.
  EXPECT_EQ(Current().GetBpp(), 24u);
  EXPECT_TRUE(SamePixels(Current(), Picture()));
  EXPECT_EQ(doc->GetInfoPanel()->m_bpp, 24);
  EXPECT_FALSE(doc->IsModified());
  Image written;
  ASSERT_TRUE(written.Load(dir.File("picture.png")));
  EXPECT_EQ(written.GetBpp(), 8u);
  Image reduced;
  reduced.Copy(Picture());
  // The same reduction done here gives the expected pixels, so the file must hold that result and
  // not just some 8-bit picture.
  ASSERT_TRUE(reduced.DecreaseBpp(8, true));
  EXPECT_TRUE(SamePixels(written, reduced));
}

// A key-1 mark made in this session is lost by a save that reduces or compresses the pixels:
// the person is asked first, and No writes nothing. Lossless saves ask nothing.
TEST_F(Export, ASaveThatLosesASessionMarkAsksFirst) {
  struct Case {
    const char* name;
    void (COstrelDoc::*save)();
    const char* file;
    bool asks;
    int answer;
  } cases[] = {
      {"gif, no", &COstrelDoc::OnSaveAsGif, "m.gif", true, kIdNo},
      {"gif, yes", &COstrelDoc::OnSaveAsGif, "m.gif", true, kIdYes},
      {"png, no", &COstrelDoc::OnSaveAsPng, "m.png", true, kIdNo},
      {"jpeg, no", &COstrelDoc::OnSaveAsJpeg, "m.jpg", true, kIdNo},
      {"tiff", &COstrelDoc::OnSaveAsTiff, "m.tif", false, 0},
  };
  for (const Case& c : cases) {
    Open(Picture());
    // Flips the lowest bit of the first stored byte, the kind of change that a palette reduction
    // or lossy compression does not keep.
    doc->RunImageCommand([](Image& img) { img.GetBits(0)[0] ^= 1; });
    doc->NoteMarkMade(SessionMark::kLsbKey1);
    host.ChooseFile(dir.File("m"));
    // JPEG also shows the quality dialog, so that dialog needs its own answer besides the one for
    // the message.
    if (c.save == &COstrelDoc::OnSaveAsJpeg) host.PressOnNextDialog(kIdOk);
    if (c.asks) host.AnswerMessage(c.answer);
    // Messages pile up in the host across the rows, so a question is recognised by the count
    // growing and not by the list being non-empty.
    const size_t before = host.Messages().size();
    ((*doc).*(c.save))();
    const bool asked = host.Messages().size() > before;
    EXPECT_EQ(asked, c.asks) << c.name;
    if (asked)
      EXPECT_NE(host.Messages().back().text.find("a key-1 watermark made in this session"),
                std::string::npos)
          << c.name;
    // The file must exist if nothing was asked or the answer was Yes. For "gif, no" that gives
    // false, for "gif, yes" and "tiff" true.
    EXPECT_EQ(fs::exists(dir.File(c.file)), !c.asks || c.answer == kIdYes) << c.name;
    // The first two rows write the same name. A file left behind would make the existence check of
    // a later row meaningless and could bring up the question about replacing it.
    fs::remove(dir.File(c.file));
    // The mark is lost in the written file, not in the document, so the flag stays set even after
    // Yes.
    EXPECT_TRUE(doc->m_lsb_key1) << c.name;
  }
}

// An icon holds at most 256 x 256: a larger picture is written scaled down in proportion.
TEST_F(Export, MakeIconFitsALargePictureInto256) {
  Open(PatternedImage(600, 400, [](uint32_t x, uint32_t y) {
    return MakeRgb(uint8_t(x), uint8_t(y), uint8_t(x ^ y));
  }));
  host.ChooseFile(dir.File("big"));
  doc->OnMakeIcon();
  Image icon;
  ASSERT_TRUE(icon.Load(dir.File("big.ico"))) << icon.GetLastError();
  EXPECT_EQ(icon.GetWidth(), 256u);
  // The longer side goes from 600 to 256, and the height follows: 400 * 256 / 600 = 170.67,
  // rounded to 171.
  EXPECT_EQ(icon.GetHeight(), 171u);
  EXPECT_EQ(Current().GetWidth(), 600u);
  const std::string bytes = ReadFileBytes(dir.File("big.ico"));
  // An icon file starts with a 6-byte header. The first directory entry follows, with width and
  // height as its first two bytes, so eight bytes must be there before they are read.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(uint8_t(bytes[6]), 0u);    // 0 in the directory: 256 wide
  EXPECT_EQ(uint8_t(bytes[7]), 171u);  // and the real height
}

TEST_F(Export, GifOfAnIndexedImageChangesNothing) {
  Image grey;
  grey.Create(30, 10, 8);
  // The indexes run from 0 to 232 in steps of 8, so they need more than four bits and would show a
  // change in depth or palette order.
  for (uint32_t x = 0; x < 30; ++x) grey.SetPixelIndex(int32_t(x), 3, uint8_t(x * 8));
  Open(grey);
  // Taken from the opened document and not from the picture built above, so the comparison starts
  // from the palette the document really holds.
  Image before;
  before.Copy(Current());
  host.ChooseFile(dir.File("grey"));
  doc->OnSaveAsGif();
  EXPECT_TRUE(SamePixels(Current(), before));
  EXPECT_EQ(Current().GetPalette(), before.GetPalette());
  Image written;
  ASSERT_TRUE(written.Load(dir.File("grey.gif")));
  EXPECT_TRUE(SamePixels(written, before));
}

// OK stores the typed quality in the document's image, where the next save finds it. The second
// save cancels its dialog and must still give the bytes of quality 20, not those of 75.
TEST_F(Export, JpegQualityFromTheDialogStaysWithTheImage) {
  Open(Picture());
  host.ChooseFile(dir.File("first")).OnDialog<jpegquality>([](jpegquality& d) {
    EXPECT_EQ(d.Caption(), "JPEG Quality");
    EXPECT_EQ(d.m_quality, 75);
    EXPECT_EQ(d.m_note, "");
    EXPECT_TRUE(d.SetQualityText("20"));
    return kIdOk;
  });
  doc->OnSaveAsJpeg();
  EXPECT_EQ(Current().GetJpegQuality(), 20);
  EXPECT_EQ(FileBytes(dir.File("first.jpg")), Encoded(Picture(), kFormatJpg, 20));
  // Cancel keeps the quality set before and saves all the same.
  host.ChooseFile(dir.File("second")).PressOnNextDialog(kIdCancel);
  doc->OnSaveAsJpeg();
  EXPECT_EQ(FileBytes(dir.File("second.jpg")), Encoded(Picture(), kFormatJpg, 20));
}

TEST_F(Export, JpegCancelledOnAFreshDocumentUsesTheDefaultQuality) {
  Open(Picture());
  host.ChooseFile(dir.File("plain")).PressOnNextDialog(kIdCancel);
  doc->OnSaveAsJpeg();
  // With no quality set before, Cancel falls back to 75, the value the dialog also starts with.
  EXPECT_EQ(FileBytes(dir.File("plain.jpg")), Encoded(Picture(), kFormatJpg, 75));
}

TEST_F(Export, QualitiesAbove100ArePassedOn) {
  Open(Picture());
  host.ChooseFile(dir.File("top")).OnDialog<jpegquality>([](jpegquality& d) {
    EXPECT_TRUE(d.SetQualityText("200"));
    return kIdOk;
  });
  doc->OnSaveAsJpeg();
  // The document keeps 200 as typed, while the file equals one written at 100. The limit is
  // therefore applied when encoding, not in the dialog or the image.
  EXPECT_EQ(Current().GetJpegQuality(), 200);
  EXPECT_EQ(FileBytes(dir.File("top.jpg")), Encoded(Picture(), kFormatJpg, 100));
}

TEST_F(Export, Jpeg2000ShowsTheLosslessNoteAnd100IsLossless) {
  Open(Picture());
  host.ChooseFile(dir.File("exact")).OnDialog<jpegquality>([](jpegquality& d) {
    EXPECT_EQ(d.m_note, "[ Lossless ]");
    EXPECT_TRUE(d.SetQualityText("100"));
    return kIdOk;
  });
  doc->OnSaveAsJpeg2000();
  Image back;
  ASSERT_TRUE(back.Load(dir.File("exact.jp2"))) << back.GetLastError();
  // Exact pixels after reloading are a stronger check than the note in the dialog: at 100 the
  // coding must lose nothing.
  EXPECT_TRUE(SamePixels(back, Picture()));
}

TEST_F(Export, AnEmptyDocumentWritesNothingAndSaysNothing) {
  // Built without Open, which would put a picture file into the folder and make the empty-folder
  // check at the end fail.
  doc = std::make_unique<COstrelDoc>(host);
  doc->OnNewDocument();
  // JPEG-2000 asks for the quality before it looks at the image; JPEG does not.
  host.ChooseFile(dir.File("a")).PressOnNextDialog(kIdOk);
  doc->OnSaveAsJpeg2000();
  host.ChooseFile(dir.File("b"));
  doc->OnSaveAsJpeg();
  host.ChooseFile(dir.File("c"));
  doc->OnSaveAsPng();
  // The single dialog belongs to JPEG-2000. JPEG adds none, since it stops at the empty image
  // first.
  EXPECT_EQ(host.DialogsShown(), std::vector<std::string>{"JPEG Quality"});
  EXPECT_TRUE(host.MessageTexts().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Export, CancelInTheFileDialogDoesNothing) {
  Open(Picture());
  host.CancelFile();
  doc->OnSaveAsPng();
  host.CancelFile();
  doc->OnSaveAsJpeg();
  EXPECT_EQ(Current().GetBpp(), 24u);
  EXPECT_TRUE(host.DialogsShown().empty());
  EXPECT_TRUE(host.MessageTexts().empty());
  // Counts the directory entries, so a file written under an unexpected name would be noticed too.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            1);  // the opened file
}

TEST_F(Export, AFailedSaveShowsTheLibraryError) {
  Open(Picture());
  host.ChooseFile(dir.File("no-such-folder/picture"));
  doc->OnSaveAsTiff();
  ASSERT_EQ(host.MessageTexts().size(), 1u);
  // The message must name the path that failed, so the folder's name is searched for instead of
  // comparing the whole text, which depends on the system.
  EXPECT_NE(host.MessageTexts()[0].find("no-such-folder"), std::string::npos)
      << host.MessageTexts()[0];
  EXPECT_TRUE(SamePixels(Current(), Picture()));
}

// The upper bound is what a uint8_t can hold, not 100: "101" and "255" pass, "256" is refused.
// Refused text leaves the quality as it was, and even a leading space counts as a wrong character.
TEST(JpegQualityField, AcceptsDigitsUpTo255) {
  struct Case {
    const char* typed;
    bool accepted;
    uint8_t quality;  // after the attempt, from 75
  };
  const Case cases[] = {{"0", true, 0},     {"100", true, 100}, {"101", true, 101},
                        {"255", true, 255}, {"256", false, 75}, {"1000", false, 75},
                        {"", false, 75},    {"-5", false, 75},  {"7a", false, 75},
                        {" 50", false, 75}};
  for (const Case& c : cases) {
    // A new dialog for each row, so a refusal is measured against the starting value of 75 and not
    // against what an earlier row set.
    jpegquality d;
    EXPECT_EQ(d.SetQualityText(c.typed), c.accepted) << c.typed;
    EXPECT_EQ(d.m_quality, c.quality) << c.typed;
  }
}

}  // namespace
}  // namespace lorvessan::testing
