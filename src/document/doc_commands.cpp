// Every document and view command handler, one line each: the command itself is a free
// function of its subsystem on the document as an ImageCommandTarget. command_table.cpp routes
// the command numbers to these handlers.
//
//   LSB key 1 / key 2, patchwork, DCT   watermark/lsb_commands, patchwork_commands, dct_commands
//   visible text, visible image, RGB    watermark/visible_text, visible_image, visible_rgb
//   attacks and conversions             imageops/attacks
//   sealed files                        watermark/sealed_commands
//   PSNR, robustness report             imageops/psnr, robustness_command
//   steganalysis                        imageops/steganalysis_command
//   save-as exports and the icon        imageops/export
//   technical details                   ui/technical
//   save, save as bitmap, undo, info    the document itself (ostreldoc.cpp)
#include "document/ostreldoc.h"
#include "document/ostrelview.h"
#include "catalogue/catalogue_commands.h"
#include "imageops/attacks.h"
#include "imageops/export.h"
#include "imageops/psnr.h"
#include "imageops/robustness_dialog.h"
#include "imageops/steganalysis_dialog.h"
#include "ui/technical.h"
#include "watermark/dct_commands.h"
#include "watermark/lsb_commands.h"
#include "watermark/mixer.h"
#include "watermark/patchwork_commands.h"
#include "watermark/rgb_view.h"
#include "watermark/robust_commands.h"
#include "watermark/sealed_commands.h"
#include "watermark/visible_text.h"

namespace lorvessan {

void COstrelDoc::OnTechnicalDetails() { ShowTechnicalDetails(host()); }

void COstrelDoc::OnLsbKey1Embed() { LsbKey1Embed(*this); }
void COstrelDoc::OnLsbKey1Read() { LsbKey1Read(*this); }
void COstrelDoc::OnLsbKey2Embed() { LsbKey2Embed(*this); }
void COstrelDoc::OnLsbKey2Read() { LsbKey2Read(*this); }
void COstrelDoc::OnPatchworkEmbed() { PatchworkEmbed(*this); }
void COstrelDoc::OnPatchworkRead() { PatchworkRead(*this); }
void COstrelDoc::OnDctEmbed() { DctEmbed(*this); }
void COstrelDoc::OnDctRead() { DctRead(*this); }

void COstrelDoc::OnNegative() { NegativeCommand(*this); }
void COstrelDoc::OnGamma() { GammaCommand(*this); }
void COstrelDoc::OnThumbnail() { ThumbnailCommand(*this); }
void COstrelDoc::OnRotate() { RotateCommand(*this); }
void COstrelDoc::OnTrueColor() { TrueColorCommand(*this); }
void COstrelDoc::OnGrayScale() { GrayScaleCommand(*this); }
void COstrelDoc::OnUniformNoise() { UniformNoiseCommand(*this); }
void COstrelDoc::OnPsnr() { PsnrCommand(*this); }
void COstrelDoc::OnRobustnessReport() { RobustnessReportCommand(*this); }
void COstrelDoc::OnSealedEmbed() { SealedEmbed(*this); }
void COstrelDoc::OnSealedRead() { SealedRead(*this); }
void COstrelDoc::OnRobustEmbed() { CataloguedRobustEmbed(*this); }
void COstrelDoc::OnRobustRead() { CataloguedRobustRead(*this); }
void COstrelDoc::OnSteganalysis() { SteganalysisCommand(*this); }

void COstrelDoc::OnMakeIcon() { MakeIcon(*this); }
void COstrelDoc::OnSaveAsGif() { SaveAsGif(*this); }
void COstrelDoc::OnSaveAsTiff() { SaveAsTiff(*this); }
void COstrelDoc::OnSaveAsJpeg() { SaveAsJpeg(*this); }
void COstrelDoc::OnSaveAsPng() { SaveAsPng(*this); }
void COstrelDoc::OnSaveAsPnm() { SaveAsPnm(*this); }
void COstrelDoc::OnSaveAsTga() { SaveAsTga(*this); }
void COstrelDoc::OnSaveAsPcx() { SaveAsPcx(*this); }
void COstrelDoc::OnSaveAsWbmp() { SaveAsWbmp(*this); }
void COstrelDoc::OnSaveAsWmf() { SaveAsWmf(*this); }
void COstrelDoc::OnSaveAsRas() { SaveAsRas(*this); }
void COstrelDoc::OnSaveAsJpeg2000() { SaveAsJpeg2000(*this); }

// The view commands redraw only their own view, and only when the command went ahead.
void COstrelView::OnVisibleText() {
  if (VisibleTextCommand(GetDocument())) OnUpdate();
}
void COstrelView::OnVisibleImage() {
  if (VisibleImageCommand(GetDocument())) OnUpdate();
}
void COstrelView::OnRgbView() {
  if (RgbViewCommand(GetDocument())) OnUpdate();
}

}  // namespace lorvessan
