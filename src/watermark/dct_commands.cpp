// The DCT commands: embed (32803) and read (32804).
#include "watermark/dct_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "matrix/velm_dct.h"
#include "ui/open_filter.h"
#include "watermark/bitstring.h"
#include "watermark/dct_watermark.h"
#include "watermark/dctdialog.h"
#include "watermark/thresh.h"

namespace lorvessan {

namespace {

// The threshold in force is whatever the dialog holds when it closes, whichever button did it.
int32_t AskThreshold(Host& host) {
  thresh dialog;
  host.RunModal(dialog);
  return dialog.m_threshold;
}

}  // namespace

void DctEmbed(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  doc.SnapshotForUndo();
  // Every way out of the steps below ends with the refresh of an image command.
  [&] {
    if (!doc.GetImage()->IsGrayScale()) {
      host.MessageBox(kDctEmbedNotGreyMessage);
      return;
    }
    dctdialog message;
    if (host.RunModal(message) != kIdOk) return;
    if (!DctMessageFits(message.m_message.size(), doc.m_effwidth, doc.m_height)) {
      host.MessageBox(kDctTooLongMessage);
      return;
    }
    std::vector<uint8_t> bits =
        PayloadToBits(std::vector<uint8_t>(message.m_message.begin(), message.m_message.end()));
    const int32_t n = int32_t(std::min(doc.m_effwidth, doc.m_height));
    std::unique_ptr<Progress> progress = host.CreateProgress();
    progress->SetRange(0, 2 * n);
    progress->SetStep(1);
    auto step = [&progress] { progress->StepIt(); };
    uint8_t* buffer = doc.GetImage()->GetBits(0);
    CMatrix block = BuildDctBlock(buffer, doc.m_effwidth, n, step);
    VelmImageRoutines dct;
    dct.DCT(&block, nullptr, 1);
    int32_t threshold = AskThreshold(host);
    // A message that does not fit whole is not embedded in part: the person is told how much
    // would fit and the threshold at which all of it does, and the image stays as it was.
    const int32_t largest = LargestDctThreshold(block, bits.size());
    const size_t placed = EmbedDctBits(block, bits, threshold);
    if (placed < bits.size()) {
      host.MessageBox(DctShortfallMessage(placed, bits.size(), threshold, largest), {},
                      MessageIcon::kExclamation);
      return;
    }
    dct.DCT(&block, nullptr, -1);
    WriteDctBlock(block, buffer, doc.m_effwidth, step);
    host.ShowStatus("DCT mark: all " + std::to_string(placed) +
                    " bits of the message placed at threshold " + std::to_string(threshold) +
                    " (the largest that fits: " + std::to_string(largest) + ")");
  }();
  doc.FinishImageCommand();
}

void DctRead(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  doc.SnapshotForUndo();
  [&] {
    if (!doc.GetImage()->IsGrayScale()) {
      host.MessageBox(kDctReadNotGreyMessage);
      return;
    }
    FileDialogOptions options;
    options.filter = kOpenImageFilter;
    options.initial_name = "Enter the original image";
    options.overwrite_prompt = true;
    std::optional<std::string> chosen = host.ChooseOpenFile(options);
    if (!chosen) return;
    std::string text;
    {
      // The original need not be greyscale and is not converted; only its size must agree.
      Image original;
      original.Load(*chosen, kFormatUnknown);
      if (original.GetEffWidth() != doc.m_effwidth || original.GetHeight() != doc.m_height) {
        host.MessageBox(kDctSizeMessage);
        return;
      }
      const int32_t n = int32_t(std::min(doc.m_effwidth, doc.m_height));
      std::unique_ptr<Progress> progress = host.CreateProgress();
      progress->SetRange(0, 2 * n);
      progress->SetStep(1);
      auto step = [&progress] { progress->StepIt(); };
      CMatrix marked = BuildDctBlock(doc.GetImage()->GetBits(0), doc.m_effwidth, n, step);
      VelmImageRoutines marked_dct;
      marked_dct.DCT(&marked, nullptr, 1);
      CMatrix unmarked = BuildDctBlock(original.GetBits(0), doc.m_effwidth, n, step);
      VelmImageRoutines unmarked_dct;
      unmarked_dct.DCT(&unmarked, nullptr, 1);
      int32_t threshold = AskThreshold(host);
      text = DctSlotsToText(
          ReadDctSlots(marked, unmarked, threshold, DctSlotCount(doc.m_effwidth, doc.m_height)));
    }
    // The matrices, the original and the progress bar are gone before the text is shown.
    dctdialog shown;
    shown.m_message = std::move(text);
    host.RunModal(shown);
  }();
  doc.FinishImageCommand();
}

}  // namespace lorvessan
