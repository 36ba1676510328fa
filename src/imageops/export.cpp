// The save-as export commands: a copy of the document's image in one of twelve formats. GIF and
// PNG write a copy reduced to 8 bits; the document, its names and the view stay as they were.
#include "imageops/export.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "image/codec.h"
#include "image/ops.h"
#include "imageops/jpegquality.h"
#include "watermark/sealed.h"

namespace lorvessan {

namespace {

enum class BeforeSave {
  kNothing,
  kReduceTo8Bits,
  kQualityIfValid,
  kQualityWithLosslessNote,
  kFitIcon,  // an icon holds at most 256 x 256 pixels
};

constexpr uint32_t kIconSide = 256;

// The format's filter and extension (appended to a typed name that has none of the format's
// extensions) come from its codec row.
struct ExportRow {
  int format;
  BeforeSave before;
};

const CodecKeeps& KeepsOf(const ExportRow& row) { return FindCodec(row.format)->keeps; }

// Shows the quality dialog; on OK the quality stays with the image for later saves.
void AskQuality(ImageCommandTarget& doc, const char* note) {
  jpegquality dialog;
  dialog.m_note = note;
  if (doc.host().RunModal(dialog) != kIdOk) return;
  if (Image* image = doc.GetImage()) image->SetJpegQuality(dialog.m_quality);
}

// The marks of this session that a save in this form would take away, said before anything is
// written; true when the person goes on.
bool AcceptLostMarks(ImageCommandTarget& doc, const ExportRow& row, bool reduces, int quality) {
  if (!doc.m_lsb_key1 && !doc.m_lsb_key2) return true;
  // The same saves that lose a sealed file lose the low bits of every sample.
  if (!SealedSaveRefusal(row.format, reduces, quality)) return true;
  const std::string which = doc.m_lsb_key1 && doc.m_lsb_key2 ? "key-1 and key-2 watermarks"
                            : doc.m_lsb_key1                 ? "a key-1 watermark"
                                                             : "a key-2 watermark";
  const std::string how = reduces ? "reduces it to 256 colours" : "changes its pixels";
  return doc.host().MessageBox("This picture holds " + which +
                                   " made in this session. Saving it in this format " + how +
                                   ", and the watermark would be lost in the saved file.\n"
                                   "Save anyway?",
                               "Save As", MessageIcon::kExclamation,
                               MessageButtons::kYesNo) == kIdYes;
}

// The library's message, with the reason where the library gives none a person could act on.
std::string SaveFailure(const Image& image, int format) {
  std::string text = image.GetLastError();
  if (format == kFormatWbmp && image.GetBpp() != 1)
    text += ": a Wireless Bitmap holds only black-and-white pictures (1 bit per pixel)";
  return text;
}

void Export(ImageCommandTarget& doc, const ExportRow& row) {
  FileDialogOptions options;
  options.filter = KeepsOf(row).export_filter;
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
  const bool reduces =
      row.before == BeforeSave::kReduceTo8Bits && doc.HasImage() && !image->IsIndexed();
  switch (row.before) {
    case BeforeSave::kReduceTo8Bits:
      break;
    case BeforeSave::kQualityIfValid:
      if (doc.HasImage()) AskQuality(doc, "");
      break;
    case BeforeSave::kQualityWithLosslessNote:
      AskQuality(doc, jpegquality::kLosslessNote);
      break;
    case BeforeSave::kNothing:
    case BeforeSave::kFitIcon:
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
  if (!AcceptLostMarks(doc, row, reduces, image->GetJpegQuality())) return;
  std::string path = *chosen;
  // A name that already ends in one of the format's own extensions is written as typed.
  if (FindCodecForPath(path) != FindCodec(row.format)) {
    path += KeepsOf(row).export_extension;
    // The dialog asked about the name as typed, not the one written.
    std::error_code error;
    if (std::filesystem::exists(path, error) &&
        doc.host().MessageBox("'" + path + "' already exists.\nReplace it?", "Save As",
                              MessageIcon::kQuestion, MessageButtons::kYesNo) != kIdYes)
      return;
  }
  if (reduces) {
    Image reduced;
    reduced.Copy(*image);
    if (!reduced.DecreaseBpp(8, true, nullptr, 0) || !reduced.Save(path, row.format))
      doc.host().MessageBox(reduced.GetLastError());
    return;
  }
  if (row.before == BeforeSave::kFitIcon &&
      (image->GetWidth() > kIconSide || image->GetHeight() > kIconSide)) {
    // Scaled down to fit, in proportion: a larger picture is no icon other programs show.
    const double scale =
        std::min(double(kIconSide) / image->GetWidth(), double(kIconSide) / image->GetHeight());
    Image icon;
    icon.Copy(*image);
    if (!Resample2(icon, std::max<uint32_t>(1, uint32_t(std::lround(image->GetWidth() * scale))),
                   std::max<uint32_t>(1, uint32_t(std::lround(image->GetHeight() * scale)))) ||
        !icon.Save(path, row.format))
      doc.host().MessageBox(icon.GetLastError());
    return;
  }
  if (!image->Save(path, row.format)) doc.host().MessageBox(SaveFailure(*image, row.format));
}

constexpr ExportRow kGif{kFormatGif, BeforeSave::kReduceTo8Bits};
constexpr ExportRow kTiff{kFormatTif, BeforeSave::kNothing};
constexpr ExportRow kJpeg{kFormatJpg, BeforeSave::kQualityIfValid};
constexpr ExportRow kPng{kFormatPng, BeforeSave::kReduceTo8Bits};
constexpr ExportRow kPnm{kFormatPnm, BeforeSave::kNothing};
constexpr ExportRow kTga{kFormatTga, BeforeSave::kNothing};
constexpr ExportRow kPcx{kFormatPcx, BeforeSave::kNothing};
constexpr ExportRow kWbmp{kFormatWbmp, BeforeSave::kNothing};
constexpr ExportRow kWmf{kFormatWmf, BeforeSave::kNothing};
constexpr ExportRow kRas{kFormatRas, BeforeSave::kNothing};
constexpr ExportRow kJpeg2000{kFormatJp2, BeforeSave::kQualityWithLosslessNote};
constexpr ExportRow kIcon{kFormatIco, BeforeSave::kFitIcon};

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
