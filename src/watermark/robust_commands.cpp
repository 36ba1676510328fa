// The robust mark's commands: embed and read.
#include "watermark/robust_commands.h"

#include <algorithm>
#include <cstdio>

#include "watermark/robust_dialogs.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

namespace {

// Said before any dialog, so that nobody types a key for a picture that cannot take the mark.
bool LargeEnough(ImageCommandTarget& doc) {
  const Image& image = *doc.GetImage();
  if (std::min(image.GetWidth(), image.GetHeight()) >= kRobustMinSide) return true;
  doc.host().MessageBox(kRobustTooSmallMessage);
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

void RobustEmbed(ImageCommandTarget& doc) {
  if (!doc.HasImage() || !LargeEnough(doc)) return;
  Host& host = doc.host();
  robustembed dialog;
  if (!AskRobustEmbed(host, dialog)) return;
  double psnr = kRobustDefaultPsnr;
  ParseRobustPsnr(dialog.m_psnr, psnr);
  doc.SnapshotForUndo();
  const RobustEmbedResult result =
      EmbedRobustMark(*doc.GetImage(), dialog.m_key, *ParseRobustId(dialog.m_id), psnr);
  if (!result.ok) {
    host.MessageBox(result.message);  // the picture is as it was
    return;
  }
  doc.CacheSizes();  // a palette picture is now 24-bit
  doc.FinishImageCommand();
  char text[96];
  std::snprintf(text, sizeof text, "Robust watermark embedded at %.2f dB PSNR.", result.psnr);
  host.MessageBox(text, {}, MessageIcon::kInformation);
}

void RobustRead(ImageCommandTarget& doc) {
  if (!doc.HasImage() || !LargeEnough(doc)) return;
  Host& host = doc.host();
  robustkey dialog;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return;
    if (!dialog.m_key.empty()) break;
    host.MessageBox(kRobustEmptyKeyMessage);
  }
  const RobustReadResult reading = ReadRobustMark(*doc.GetImage(), dialog.m_key);
  if (!reading.ok) {
    host.MessageBox(reading.message);
    return;
  }
  robustresult box;
  box.Show(reading);
  host.RunModal(box);
}

}  // namespace lorvessan
