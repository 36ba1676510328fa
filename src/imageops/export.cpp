// The save-as export commands: a copy of the document's image in one of twelve formats. Only
// GIF and PNG change the document (reduced to 8 bits, without an undo snapshot); the names and
// the view stay as they were.
#include <string>

#include "document/ostreldoc.h"
#include "imageops/jpegquality.h"

namespace lorvessan {

namespace {

enum class BeforeSave { kNothing, kReduceTo8Bits, kQualityIfValid, kQualityWithLosslessNote };

struct ExportRow {
  const char* filter;
  const char* extension;  // always appended to the typed name
  int format;
  BeforeSave before;
};

// Shows the quality dialog; on OK the quality stays with the image for later saves.
void AskQuality(COstrelDoc& doc, const char* note) {
  jpegquality dialog;
  dialog.m_note = note;
  if (doc.host().RunModal(dialog) != kIdOk) return;
  if (Image* image = doc.GetImage()) image->SetJpegQuality(dialog.m_quality);
}

void Export(COstrelDoc& doc, const ExportRow& row) {
  FileDialogOptions options;
  options.filter = row.filter;
  options.overwrite_prompt = true;
  std::optional<std::string> chosen = doc.host().ChooseSaveFile(options);
  if (!chosen) return;
  Image* image = doc.GetImage();
  switch (row.before) {
    case BeforeSave::kReduceTo8Bits:
      if (doc.HasImage() && !image->IsIndexed()) {
        image->DecreaseBpp(8, true, nullptr, 0);
        doc.RefreshImageInfo();
      }
      break;
    case BeforeSave::kQualityIfValid:
      if (doc.HasImage()) AskQuality(doc, "");
      break;
    case BeforeSave::kQualityWithLosslessNote:
      AskQuality(doc, jpegquality::kLosslessNote);
      break;
    case BeforeSave::kNothing:
      break;
  }
  if (!doc.HasImage()) return;
  // "picture.gif" typed in the GIF dialog is written as "picture.gif.gif".
  if (!image->Save(*chosen + row.extension, row.format))
    doc.host().MessageBox(image->GetLastError());
}

constexpr ExportRow kGif{"GIF (*.gif)|*.gif||", ".gif", kFormatGif, BeforeSave::kReduceTo8Bits};
constexpr ExportRow kTiff{"TIFF (*.tif;*.tiff)|*.tif;*.tiff||", ".tif", kFormatTif,
                          BeforeSave::kNothing};
constexpr ExportRow kJpeg{"Jpeg (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe||", ".jpg", kFormatJpg,
                          BeforeSave::kQualityIfValid};
constexpr ExportRow kPng{"PNG (*.png)|*.png||", ".png", kFormatPng, BeforeSave::kReduceTo8Bits};
constexpr ExportRow kPnm{"PNM (*.pnm)|*.pnm||", ".pnm", kFormatPnm, BeforeSave::kNothing};
constexpr ExportRow kTga{"Targa (*.tga)|*.tga||", ".tga", kFormatTga, BeforeSave::kNothing};
constexpr ExportRow kPcx{"PCX (*.pcx)|*.pcx||", ".pcx", kFormatPcx, BeforeSave::kNothing};
constexpr ExportRow kWbmp{"Wireless Bitmap (*.wbmp)|*.wbmp||", ".wbmp", kFormatWbmp,
                          BeforeSave::kNothing};
constexpr ExportRow kWmf{"WMF (*.wmf)|*.wmf||", ".wmf", kFormatWmf, BeforeSave::kNothing};
constexpr ExportRow kRas{"RAS (*.ras)|*.ras||", ".ras", kFormatRas, BeforeSave::kNothing};
constexpr ExportRow kJpeg2000{"Jpeg-2000 (*.jp2;*.jpc;*.pgx)|*.jp2;*.jpc;*.pgx||", ".jp2",
                              kFormatJp2, BeforeSave::kQualityWithLosslessNote};
constexpr ExportRow kIcon{"Icon (*.ico)|*.ico||", ".ico", kFormatIco, BeforeSave::kNothing};

}  // namespace

void COstrelDoc::OnSaveAsGif() { Export(*this, kGif); }
void COstrelDoc::OnSaveAsTiff() { Export(*this, kTiff); }
void COstrelDoc::OnSaveAsJpeg() { Export(*this, kJpeg); }
void COstrelDoc::OnSaveAsPng() { Export(*this, kPng); }
void COstrelDoc::OnSaveAsPnm() { Export(*this, kPnm); }
void COstrelDoc::OnSaveAsTga() { Export(*this, kTga); }
void COstrelDoc::OnSaveAsPcx() { Export(*this, kPcx); }
void COstrelDoc::OnSaveAsWbmp() { Export(*this, kWbmp); }
void COstrelDoc::OnSaveAsWmf() { Export(*this, kWmf); }
void COstrelDoc::OnSaveAsRas() { Export(*this, kRas); }
void COstrelDoc::OnSaveAsJpeg2000() { Export(*this, kJpeg2000); }
void COstrelDoc::OnMakeIcon() { Export(*this, kIcon); }

}  // namespace lorvessan
