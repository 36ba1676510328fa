// The DCT commands: embed (32803) and read (32804).
#include "watermark/dct_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "matrix/velm_dct.h"
#include "ui/open_filter.h"
#include "watermark/bitstring.h"
#include "watermark/dct_watermark.h"
#include "watermark/dctdialog.h"

namespace lorvessan {

namespace {

// The threshold in force is whatever the dialog holds when it closes, whichever button did it.
int32_t AskThreshold(Host& host) {
  thresh dialog;
  host.RunModal(dialog);
  return dialog.m_threshold;
}

int32_t BlockSide(const Image& image) {
  return int32_t(std::min(image.GetEffWidth(), image.GetHeight()));
}

bool SameBufferSizes(const Image& a, const Image& b) {
  return a.GetEffWidth() == b.GetEffWidth() && a.GetHeight() == b.GetHeight();
}

std::unique_ptr<Progress> RowProgress(Host& host, const Image& image) {
  std::unique_ptr<Progress> progress = host.CreateProgress();
  progress->SetRange(0, 2 * BlockSide(image));
  progress->SetStep(1);
  return progress;
}

}  // namespace

Result<DctEmbedOutcome> ApplyDctEmbed(Image& image, const DctEmbedParams& params,
                                      const std::function<void()>& row_done) {
  if (!image.IsGrayScale()) return Error{ErrorKind::kUnsupported, kDctEmbedNotGreyMessage};
  const uint32_t stride = image.GetEffWidth();
  if (!DctMessageFits(params.message.size(), stride, image.GetHeight()))
    return Error{ErrorKind::kCapacity, kDctTooLongMessage};
  const std::vector<uint8_t> bits =
      PayloadToBits(std::vector<uint8_t>(params.message.begin(), params.message.end()));
  uint8_t* buffer = image.GetBits(0);
  CMatrix block = BuildDctBlock(buffer, stride, BlockSide(image), row_done);
  VelmImageRoutines dct;
  dct.DCT(&block, nullptr, 1);
  // A message that does not fit whole is not embedded in part: the person is told how much
  // would fit and the threshold at which all of it does, and the image stays as it was.
  DctEmbedOutcome outcome;
  outcome.largest = LargestDctThreshold(block, bits.size());
  outcome.placed = EmbedDctBits(block, bits, params.threshold);
  if (outcome.placed < bits.size())
    return Error{ErrorKind::kCapacity, DctShortfallMessage(outcome.placed, bits.size(),
                                                           params.threshold, outcome.largest)};
  dct.DCT(&block, nullptr, -1);
  WriteDctBlock(block, buffer, stride, row_done);
  return outcome;
}

Result<std::string> ReadDct(const Image& image, const DctReadParams& params,
                            const std::function<void()>& row_done) {
  if (!image.IsGrayScale()) return Error{ErrorKind::kUnsupported, kDctReadNotGreyMessage};
  if (!params.original || !SameBufferSizes(*params.original, image))
    return Error{ErrorKind::kInvalidInput, kDctSizeMessage};
  const uint32_t stride = image.GetEffWidth();
  const int32_t n = BlockSide(image);
  CMatrix marked = BuildDctBlock(image.GetBits(0), stride, n, row_done);
  VelmImageRoutines marked_dct;
  marked_dct.DCT(&marked, nullptr, 1);
  CMatrix unmarked = BuildDctBlock(params.original->GetBits(0), stride, n, row_done);
  VelmImageRoutines unmarked_dct;
  unmarked_dct.DCT(&unmarked, nullptr, 1);
  return DctSlotsToText(
      ReadDctSlots(marked, unmarked, params.threshold, DctSlotCount(stride, image.GetHeight())));
}

void DctEmbed(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  doc.SnapshotForUndo();
  // Every way out of the steps below ends with the refresh of an image command.
  [&] {
    Image& image = *doc.GetImage();
    if (!image.IsGrayScale()) {
      host.MessageBox(kDctEmbedNotGreyMessage);
      return;
    }
    DctEmbedParams params;
    {
      dctdialog message;
      if (host.RunModal(message) != kIdOk) return;
      params.message = std::move(message.m_message);
    }
    if (!DctMessageFits(params.message.size(), image.GetEffWidth(), image.GetHeight())) {
      host.MessageBox(kDctTooLongMessage);
      return;
    }
    params.threshold = AskThreshold(host);
    Result<DctEmbedOutcome> embedded = [&] {
      std::unique_ptr<Progress> progress = RowProgress(host, image);
      return ApplyDctEmbed(image, params, [&progress] { progress->StepIt(); });
    }();
    if (!embedded) {
      // The refusals before the dialogs were told above; what is left is the shortfall.
      host.MessageBox(embedded.message(), {}, MessageIcon::kExclamation);
      return;
    }
    host.ShowStatus("DCT mark: all " + std::to_string(embedded->placed) +
                    " bits of the message placed at threshold " + std::to_string(params.threshold) +
                    " (the largest that fits: " + std::to_string(embedded->largest) + ")");
  }();
  doc.FinishImageCommand();
}

void DctRead(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  doc.SnapshotForUndo();
  [&] {
    const Image& image = *doc.GetImage();
    if (!image.IsGrayScale()) {
      host.MessageBox(kDctReadNotGreyMessage);
      return;
    }
    FileDialogOptions options;
    options.filter = kOpenImageFilter;
    options.initial_name = "Enter the original image";
    options.overwrite_prompt = true;
    std::optional<std::string> chosen = host.ChooseOpenFile(options);
    if (!chosen) return;
    Result<std::string> text = [&]() -> Result<std::string> {
      Image original;
      original.Load(*chosen, kFormatUnknown);
      // The size is told before the threshold is asked for.
      if (!SameBufferSizes(original, image))
        return Error{ErrorKind::kInvalidInput, kDctSizeMessage};
      DctReadParams params{AskThreshold(host), &original};
      std::unique_ptr<Progress> progress = RowProgress(host, image);
      return ReadDct(image, params, [&progress] { progress->StepIt(); });
    }();
    if (!text) {
      host.MessageBox(text.message());
      return;
    }
    // The matrices, the original and the progress bar are gone before the text is shown.
    dctdialog shown;
    shown.m_message = text.release_value();
    host.RunModal(shown);
  }();
  doc.FinishImageCommand();
}

}  // namespace lorvessan
