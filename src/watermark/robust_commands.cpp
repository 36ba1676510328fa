// The robust mark's commands: embed and read.
#include "watermark/robust_commands.h"

#include <algorithm>
#include <cstdio>

#include "watermark/robust_dialogs.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

namespace {

// Said before any dialog, so that nobody types a key for a picture that cannot take the mark
// (or, smaller still, be read).
bool LargeEnough(ImageCommandTarget& doc, uint32_t min_side, const char* message) {
  const Image& image = *doc.GetImage();
  if (std::min(image.GetWidth(), image.GetHeight()) >= min_side) return true;
  doc.host().MessageBox(message);
  return false;
}

}  // namespace

bool AskRobustEmbed(Host& host, robustembed& dialog) {
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return false;
    const std::string problem = dialog.Problem();
    if (problem.empty()) return true;
    host.MessageBox(problem);
  }
}

bool MarkRobustCopy(ImageCommandTarget& doc, const robustembed& dialog, uint64_t id, Image& marked,
                    double& psnr_reached) {
  Host& host = doc.host();
  const RobustReadResult existing = ReadRobustMark(*doc.GetImage(), dialog.m_key);
  if ((existing.found || existing.unreadable) &&
      host.MessageBox(RobustExistingMark(existing) + " Mark it again?", {}, MessageIcon::kQuestion,
                      MessageButtons::kYesNo) != kIdYes)
    return false;
  double psnr = kRobustDefaultPsnr;
  ParseRobustPsnr(dialog.m_psnr, psnr);
  // The old mark is taken out of a copy, so that a refusal leaves the picture as it was.
  marked = *doc.GetImage();
  if (existing.found) LiftRobustMark(marked, dialog.m_key, existing.id);
  const RobustEmbedResult result = EmbedRobustMark(marked, dialog.m_key, id, psnr);
  if (!result.ok) {
    host.MessageBox(result.message);  // the picture is as it was
    return false;
  }
  psnr_reached = result.psnr;
  return true;
}

void PutRobustCopy(ImageCommandTarget& doc, Image marked, double psnr_reached) {
  doc.SnapshotForUndo();
  *doc.GetImage() = std::move(marked);
  doc.CacheSizes();  // a palette picture is now 24-bit
  doc.FinishImageCommand();
  char text[96];
  std::snprintf(text, sizeof text, "Robust watermark embedded at %.2f dB PSNR.", psnr_reached);
  doc.host().MessageBox(text, {}, MessageIcon::kInformation);
}

bool RobustPictureLargeEnough(ImageCommandTarget& doc) {
  return doc.HasImage() && LargeEnough(doc, kRobustMinSide, kRobustTooSmallMessage);
}

bool AskRobustReadKey(ImageCommandTarget& doc, robustkey& dialog) {
  if (!doc.HasImage() || !LargeEnough(doc, kRobustMinReadSide, kRobustTooSmallToReadMessage))
    return false;
  for (;;) {
    if (doc.host().RunModal(dialog) != kIdOk) return false;
    if (!dialog.m_key.empty()) return true;
    doc.host().MessageBox(kRobustEmptyKeyMessage);
  }
}

void RobustEmbed(ImageCommandTarget& doc) {
  if (!RobustPictureLargeEnough(doc)) return;
  robustembed dialog;
  if (!AskRobustEmbed(doc.host(), dialog)) return;
  Image marked;
  double psnr = 0;
  if (MarkRobustCopy(doc, dialog, *ParseRobustId(dialog.m_id), marked, psnr))
    PutRobustCopy(doc, std::move(marked), psnr);
}

void RobustRead(ImageCommandTarget& doc) {
  robustkey dialog;
  if (!AskRobustReadKey(doc, dialog)) return;
  const RobustReadResult reading = ReadRobustMark(*doc.GetImage(), dialog.m_key);
  if (!reading.ok) {
    doc.host().MessageBox(reading.message);
    return;
  }
  robustresult box;
  box.Show(reading);
  doc.host().RunModal(box);
}

}  // namespace lorvessan
