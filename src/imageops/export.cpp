// The save-as export commands: a copy of the document's image in one of twelve formats. Only
// GIF and PNG change the document (reduced to 8 bits, without an undo snapshot); the names and
// the view stay as they were.
#include "imageops/export.h"

#include <string>

#include "imageops/jpegquality.h"
#include "watermark/sealed.h"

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
void AskQuality(ImageCommandTarget& doc, const char* note) {
  jpegquality dialog;
  dialog.m_note = note;
  if (doc.host().RunModal(dialog) != kIdOk) return;
  if (Image* image = doc.GetImage()) image->SetJpegQuality(dialog.m_quality);
}

void Export(ImageCommandTarget& doc, const ExportRow& row) {
  FileDialogOptions options;
  options.filter = row.filter;
  options.overwrite_prompt = true;
  // A picture holding a sealed file is not reduced or compressed away: refused before asking.
  if (doc.m_sealed) {
    if (auto why = SealedSaveRefusal(row.format, row.before == BeforeSave::kReduceTo8Bits)) {
      doc.host().MessageBox(*why, "Save As", MessageIcon::kExclamation);
      return;
    }
  }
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
  // JPEG-2000 keeps every pixel only at quality 100, which is chosen only now.
  if (doc.m_sealed) {
    if (auto why = SealedSaveRefusal(row.format, false, image->GetJpegQuality())) {
      doc.host().MessageBox(*why, "Save As", MessageIcon::kExclamation);
      return;
    }
  }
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

void SaveAsGif(ImageCommandTarget& doc) { Export(doc, kGif); }
void SaveAsTiff(ImageCommandTarget& doc) { Export(doc, kTiff); }
void SaveAsJpeg(ImageCommandTarget& doc) { Export(doc, kJpeg); }
void SaveAsPng(ImageCommandTarget& doc) { Export(doc, kPng); }
void SaveAsPnm(ImageCommandTarget& doc) { Export(doc, kPnm); }
void SaveAsTga(ImageCommandTarget& doc) { Export(doc, kTga); }
void SaveAsPcx(ImageCommandTarget& doc) { Export(doc, kPcx); }
void SaveAsWbmp(ImageCommandTarget& doc) { Export(doc, kWbmp); }
void SaveAsWmf(ImageCommandTarget& doc) { Export(doc, kWmf); }
void SaveAsRas(ImageCommandTarget& doc) { Export(doc, kRas); }
void SaveAsJpeg2000(ImageCommandTarget& doc) { Export(doc, kJpeg2000); }
void MakeIcon(ImageCommandTarget& doc) { Export(doc, kIcon); }

}  // namespace lorvessan
